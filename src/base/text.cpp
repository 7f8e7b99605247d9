#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quarnel::text {
namespace {

// Decodes the code point starting at `i`; a malformed sequence yields a negative value and
// advances past it. Mirrors ICU's U8_NEXT on a string_view.
// ICU's macro converts between int and uint8_t internally.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
UChar32 next_code_point(std::string_view s, int32_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  U8_NEXT(bytes, i, length, c);
  return c;
}
#pragma GCC diagnostic pop

bool is_white_space(UChar32 c) {
  return c >= 0 && u_isUWhiteSpace(c) != 0;
}

}  // namespace

std::string trim(std::string_view text) {
  int32_t start = 0;
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = length;
  int32_t end = 0;
  while (start < length) {
    const int32_t here = start;
    const UChar32 c = next_code_point(text, start);
    if (!is_white_space(c)) {
      if (begin == length) {
        begin = here;
      }
      end = start;
    }
  }
  if (begin >= end) {
    return {};
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    if (next_code_point(bytes, i) < 0) {
      return false;
    }
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    const int32_t here = i;
    const UChar32 c = next_code_point(bytes, i);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<size_t>(here), static_cast<size_t>(i - here)));
    }
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement) {
  if (needle.empty()) {
    return std::string(text);
  }
  std::string result;
  size_t start = 0;
  for (size_t found = text.find(needle); found != std::string_view::npos;
       found = text.find(needle, start)) {
    result.append(text.substr(start, found - start)).append(replacement);
    start = found + needle.size();
  }
  return result.append(text.substr(start));
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace quarnel::text
