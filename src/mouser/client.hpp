#pragma once
// The only code that talks to Mouser: the raw request, the keyword request and the operations
// on top of them, and the part-number search. Stateless; each call makes one fresh HTTP request
// with a 15 s limit, and blocks: callers that must not wait run it on a worker thread. No error
// text ever holds the API key or a URL carrying it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "mouser/offer.hpp"
#include "mouser/records.hpp"

namespace quarnel::mouser {

enum class InStockOnly { no, yes };

// POSTs a request body to {base}{path}?apiKey=KEY and returns Mouser's whole answer. Every
// failure is one text: transport, HTTP status, unreadable body or Mouser's own `Errors`. The
// client keeps no count of calls: recording them against the day's quota is the caller's job,
// with the outcome's text (see is_quota_message).
Expected<Json> mouser_post(std::string_view api_key, std::string_view path, const Json& body);

// POSTs a SearchByKeywordRequest to {base}/search/keyword and returns Mouser's whole answer.
Expected<Json> mouser_keyword_request(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t records, InStockOnly in_stock);

Expected<SearchResult> search_keyword(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t limit, InStockOnly in_stock);

Expected<SearchResult> lookup_part(std::string_view api_key, std::string_view part_number);

// A search or a part lookup together with the offer of every part Mouser returned: what the
// answer store keeps of them, for a later part lookup or BOM line.
struct FullAnswer {
  SearchResult result;
  std::vector<PartOffer> offers;
};
Expected<FullAnswer> search_keyword_full(std::string_view api_key, std::string_view keyword,
                                         std::uint32_t limit, InStockOnly in_stock);
Expected<FullAnswer> lookup_part_full(std::string_view api_key, std::string_view part_number);

// Mouser's part-number search takes up to this many numbers a call, joined by "|".
inline constexpr std::size_t part_numbers_per_call = 10;

struct PartNumberAnswer {
  // For each number asked, in order: the first answer part whose Mouser part number, else whose
  // manufacturer part number, is that number (trimmed, any letter case); nothing when none is.
  std::vector<std::optional<Json>> matches;
  std::uint64_t parts_returned = 0;  // every part of the answer, for the day's figures
};

// POSTs a SearchByPartRequest with the numbers joined by "|" and the Exact option to
// {base}/search/partnumber. The numbers are trimmed; the caller sends at most
// part_numbers_per_call of them, none empty or holding "|".
Expected<PartNumberAnswer> search_part_numbers(std::string_view api_key,
                                               const std::vector<std::string>& numbers);

// Mouser's total match count for the keyword "resistor".
Expected<std::uint64_t> test_query(std::string_view api_key);

// What a call checks before anything is sent, in this order: an empty keyword ("keyword is
// required") or part number ("partNumber is required") after trimming, then an empty key
// ("MOUSER_API_KEY is not set"). Lets a caller refuse before it spends a turn or a call.
Status search_precheck(std::string_view api_key, std::string_view keyword);
Status part_precheck(std::string_view api_key, std::string_view part_number);
Status key_precheck(std::string_view api_key);

// Whether an error text reports the daily quota as exhausted ("maximum calls per day" or
// "toomanyrequests", in any letter case).
bool is_quota_message(std::string_view text);

// Whether an error text is Mouser's answer that the key's calls for the day are used up: a
// quota message in an answer Mouser sent with a status below 400 ("Mouser API: ..."). With an
// error status (a 429 "too many requests in one second", say) it tells of a short-term limit.
bool is_daily_quota_answer(std::string_view text);

}  // namespace quarnel::mouser
