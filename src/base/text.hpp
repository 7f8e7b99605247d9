#pragma once
// Text operations shared by several subsystems. All text is UTF-8.
#include <string>
#include <string_view>

namespace quarnel::text {

// Removes leading and trailing characters with the Unicode White_Space property.
std::string trim(std::string_view text);

// Full Unicode lower-casing (not ASCII-only): "STRASSE" and "Ǆ" map as ICU's root locale does.
// Invalid UTF-8 sequences become U+FFFD first.
std::string to_lower(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Reads bytes as UTF-8, each invalid sequence becoming U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool contains(std::string_view haystack, std::string_view needle);

// Every occurrence of `needle`, scanning left to right, replaced by `replacement`; an empty
// needle leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view needle,
                        std::string_view replacement);

// Case-insensitive comparison of ASCII names, as HTTP header names compare.
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace quarnel::text
