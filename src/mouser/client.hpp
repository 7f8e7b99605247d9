#pragma once
// The only code that talks to Mouser: the raw keyword request and the three operations on top
// of it. Stateless; each call makes one fresh HTTP request with a 15 s limit. No error text
// ever holds the API key or a URL carrying it.
#include <cstdint>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "mouser/records.hpp"

namespace quarnel::mouser {

enum class InStockOnly { no, yes };

// POSTs a SearchByKeywordRequest to {base}/search/keyword and returns Mouser's whole answer.
// Reports quota-exhausted answers to the process's quota tracker.
Expected<Json> mouser_keyword_request(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t records, InStockOnly in_stock);

Expected<SearchResult> search_keyword(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t limit, InStockOnly in_stock);

Expected<SearchResult> lookup_part(std::string_view api_key, std::string_view part_number);

// Mouser's total match count for the keyword "resistor".
Expected<std::uint64_t> test_query(std::string_view api_key);

// Whether an error text reports the daily quota as exhausted ("maximum calls per day" or
// "toomanyrequests", in any letter case).
bool is_quota_message(std::string_view text);

}  // namespace quarnel::mouser
