#pragma once
// The search page as served: the embedded style sheet with the web-font faces filled in once at
// start-up from the build's font origin, and the entity tags its files are revalidated by.
#include <string>
#include <string_view>

namespace quarnel::app::page {

// Where the style sheet takes the font faces; a CSS comment, so an unfilled sheet still parses.
inline constexpr std::string_view font_faces_placeholder = "/*{{FONT_FACES}}*/";

// The @font-face rules of Familjen Grotesk and Satoshi under this origin; empty when the origin
// is empty, so the page uses the generic families only.
std::string font_faces(std::string_view font_base_url);

// The template with its placeholder replaced by font_faces(font_base_url).
std::string render_page(std::string_view page_template, std::string_view font_base_url);

// A strong HTTP entity tag for these bytes, quotes included: the first 16 hex digits of their
// SHA-256, so that a new build's files are never taken for the old ones.
std::string entity_tag(std::string_view body);

// Whether an If-None-Match header value names this tag: "*", or one entry of its
// comma-separated list, weak (W/) or strong.
bool tag_matches(std::string_view if_none_match, std::string_view tag);

}  // namespace quarnel::app::page
