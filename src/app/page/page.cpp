#include "app/page/page.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace quarnel::app::page {
namespace {

struct Face {
  std::string_view family;
  std::string_view weight;
  std::string_view first_path;
  std::string_view second_path;  // empty: one source only
};

constexpr std::string_view grotesk_600 =
    "/fonts/familjen-grotesk/familjen-grotesk-latin-600-normal.woff2";
constexpr std::string_view grotesk_500 =
    "/fonts/familjen-grotesk/familjen-grotesk-latin-500-normal.woff2";

constexpr std::array<Face, 5> faces{{
    {"Familjen Grotesk", "600", grotesk_600, grotesk_500},
    {"Familjen Grotesk", "500", grotesk_500, ""},
    {"Satoshi", "400", "/fonts/satoshi/satoshi-400-normal.woff2", ""},
    {"Satoshi", "500", "/fonts/satoshi/satoshi-500-normal.woff2", ""},
    {"Satoshi", "600 900", "/fonts/satoshi/satoshi-700-normal.woff2", ""},
}};

// The origin inside a double-quoted CSS url(): quotes and backslashes escaped, and no "<" so
// the text can never close the style element. A trailing "/" is dropped because every path
// starts with one.
std::string css_origin(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') {
    origin.remove_suffix(1);
  }
  std::string out;
  for (char ch : origin) {
    switch (ch) {
      case '"':
      case '\\':
        out += '\\';
        out += ch;
        break;
      case '<':
        out += "\\3c ";
        break;
      case '\n':
      case '\r':
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string source(const std::string& origin, std::string_view path) {
  return "url(\"" + origin + std::string(path) + "\") format(\"woff2\")";
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string font_faces(std::string_view font_base_url) {
  if (font_base_url.empty()) {
    return {};
  }
  const std::string origin = css_origin(font_base_url);
  std::string css;
  for (const Face& face : faces) {
    css += "@font-face { font-family: '";
    css += face.family;
    css += "'; font-style: normal; font-weight: ";
    css += face.weight;
    css += "; font-display: swap; src: ";
    css += source(origin, face.first_path);
    if (!face.second_path.empty()) {
      css += ", " + source(origin, face.second_path);
    }
    css += "; }\n";
  }
  return css;
}

std::string render_page(std::string_view page_template, std::string_view font_base_url) {
  std::string page(page_template);
  const auto at = page.find(font_faces_placeholder);
  if (at != std::string::npos) {
    page.replace(at, font_faces_placeholder.size(), font_faces(font_base_url));
  }
  return page;
}

std::string entity_tag(std::string_view body) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(body.data(), body.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    length = 0;  // no tag to match: the file is simply sent every time
  }
  std::string tag = "\"";
  for (unsigned int i = 0; i < length && i < 8; ++i) {
    std::array<char, 3> hex{};
    std::snprintf(hex.data(), hex.size(), "%02x", digest[i]);
    tag += hex.data();
  }
  return tag + "\"";
}

bool tag_matches(std::string_view if_none_match, std::string_view tag) {
  if (tag.size() <= 2) {
    return false;
  }
  while (!if_none_match.empty()) {
    const auto comma = if_none_match.find(',');
    std::string_view entry = trim_spaces(if_none_match.substr(0, comma));
    if (entry.starts_with("W/")) {
      entry.remove_prefix(2);
    }
    if (entry == "*" || entry == tag) {
      return true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace quarnel::app::page
