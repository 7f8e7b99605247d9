#pragma once
// Reading the request URL: the normalised path that routing compares, and the query string.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarnel::service {

using QueryMap = std::unordered_map<std::string, std::string>;

// The URL up to its first "?", without trailing slashes; "/" when nothing is left.
// Not percent-decoded: routes compare exactly what the client sent.
std::string normalise_path(std::string_view url);

// One name or value of a query string: "+" is a space, "%XX" a byte, any other byte itself;
// the bytes are then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string decode_query_text(std::string_view text);

// The members after the first "?". Pieces without "=" are skipped; a later duplicate wins.
QueryMap parse_query(std::string_view url);

// The decoded member, or the empty text when absent.
std::string query_text(const QueryMap& query, const std::string& name);

// True only for the exact text "true".
bool query_flag(const QueryMap& query, const std::string& name);

// A decimal unsigned 32-bit number with at most one leading "+"; 10 for anything else.
std::uint32_t query_limit(const QueryMap& query);

inline constexpr std::uint32_t default_limit = 10;

}  // namespace quarnel::service
