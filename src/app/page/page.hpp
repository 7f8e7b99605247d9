#pragma once
// The search page as served: the embedded template with the web-font faces filled in once at
// start-up from the build's font origin.
#include <string>
#include <string_view>

namespace quarnel::app::page {

// Where the template takes the font faces; a CSS comment, so an unfilled page still parses.
inline constexpr std::string_view font_faces_placeholder = "/*{{FONT_FACES}}*/";

// The @font-face rules of Familjen Grotesk and Satoshi under this origin; empty when the origin
// is empty, so the page uses the generic families only.
std::string font_faces(std::string_view font_base_url);

// The template with its placeholder replaced by font_faces(font_base_url).
std::string render_page(std::string_view page_template, std::string_view font_base_url);

}  // namespace quarnel::app::page
