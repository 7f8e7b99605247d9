#include "app/page/page.hpp"

#include <array>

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

}  // namespace quarnel::app::page
