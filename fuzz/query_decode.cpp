// The service's query-string reading: decode_query_text, parse_query and normalise_path on
// arbitrary URL text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "check.hpp"
#include "service/query.hpp"

namespace {

using quarnel::fuzz::check;
namespace service = quarnel::service;
namespace text = quarnel::text;

bool has(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// "%2B" or "%2b": the only ways to spell a byte whose hex digits include a letter.
bool has_escape(std::string_view url, char high, char low) {
  const char upper = low >= 'a' ? static_cast<char>(low - 'a' + 'A') : low;
  return has(url, std::string{'%', high, low}) || has(url, std::string{'%', high, upper});
}

std::string hex_byte(unsigned char byte, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  return {'%', digits[byte >> 4], digits[byte & 15]};
}

// Every byte escaped, so nothing in the result may be decoded a second time.
std::string escape_all(std::string_view decoded, bool lower) {
  std::string out;
  for (const char c : decoded) {
    out += hex_byte(static_cast<unsigned char>(c), lower);
  }
  return out;
}

// Form encoding: letters and digits as they are, space as "+", the rest escaped.
std::string form_encode(std::string_view decoded) {
  std::string out;
  for (const char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += hex_byte(byte, false);
    }
  }
  return out;
}

void check_decode(std::string_view input) {
  const std::string decoded = service::decode_query_text(input);
  check(text::is_valid_utf8(decoded), "decoded text is valid UTF-8");
  // Each input byte yields at most one byte, which may become a 3-byte U+FFFD.
  check(decoded.size() <= 3 * input.size(), "decoded text is at most three times the input");
  if (!has(input, "%") && !has(input, "+") && text::is_valid_utf8(input)) {
    check(decoded == input, "text without '%' and '+' decodes to itself");
  }
  if (!has(input, "%")) {
    check(!has(decoded, "+"), "without '%' every '+' becomes a space");
  }
  check(!has(decoded, "+") || has_escape(input, '2', 'b'), "a decoded '+' comes from %2B");
  check(!has(decoded, "&") || has(input, "&") || has(input, "%26"),
        "a decoded '&' comes from '&' or %26");
  // Decoding is one pass: escaped text, including escaped '%', comes back exactly.
  check(service::decode_query_text(escape_all(decoded, false)) == decoded,
        "upper-case escapes round-trip");
  check(service::decode_query_text(escape_all(decoded, true)) == decoded,
        "lower-case escapes round-trip");
  check(service::decode_query_text(form_encode(decoded)) == decoded, "form encoding round-trips");
}

void check_query(std::string_view url) {
  const auto query = service::parse_query(url);
  if (!has(url, "?")) {
    check(query.empty(), "no '?' means no members");
  }
  std::size_t pieces = 1;
  for (const char c : url) {
    pieces += c == '&' ? 1 : 0;
  }
  check(query.size() <= pieces, "at most one member per '&'-separated piece");
  for (const auto& [name, value] : query) {
    check(text::is_valid_utf8(name) && text::is_valid_utf8(value), "members are valid UTF-8");
    check(!has(name, "&") || has(url, "%26"), "a name holds '&' only from %26");
    check(!has(value, "&") || has(url, "%26"), "a value holds '&' only from %26");
    check(!has(name, "=") || has_escape(url, '3', 'd'), "a name holds '=' only from %3D");
    check(service::query_text(query, name) == value, "query_text finds every member");
  }
  if (!query.contains("limit")) {
    check(service::query_limit(query) == service::default_limit, "no limit means the default");
  }
}

void check_path(std::string_view url) {
  const std::string path = service::normalise_path(url);
  check(!path.empty(), "the path is never empty");
  check(path == "/" || !path.ends_with('/'), "only \"/\" ends with '/'");
  check(!has(path, "?"), "the path never holds '?'");
  const std::string_view before_query = url.substr(0, url.find('?'));
  if (path == "/") {
    check(before_query.find_first_not_of('/') == std::string_view::npos,
          "\"/\" stands for slashes only or nothing");
  } else {
    check(before_query.starts_with(path), "the path is the start of the URL");
    check(before_query.substr(path.size()).find_first_not_of('/') == std::string_view::npos,
          "only trailing slashes are cut");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quarnel::fuzz::as_text(data, size);
  check_decode(input);
  check_query(input);
  check_path(input);
  return 0;
}
