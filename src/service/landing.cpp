#include "service/landing.hpp"

#include "base/text.hpp"
#include "quarnel/assets/landing_page.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::service {
namespace {

const std::string* first_header(const std::vector<http::Header>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (text::iequals_ascii(header.name, name)) {
      return &header.value;
    }
  }
  return nullptr;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

// The template with the build's font origin already filled in; the rest varies per request.
const std::string& page_template() {
  static const std::string page = [] {
    std::string text(assets::landing_page);
    replace_all(text, "{{FONT_FACES}}", font_faces(build::font_base_url));
    return text;
  }();
  return page;
}

}  // namespace

std::string base_url(const std::vector<http::Header>& headers, std::uint16_t port) {
  const std::string* proto = first_header(headers, "X-Forwarded-Proto");
  const std::string* host = first_header(headers, "X-Forwarded-Host");
  if (host == nullptr) {
    host = first_header(headers, "Host");
  }
  std::string url = proto != nullptr ? *proto : "http";
  url += "://";
  url += host != nullptr ? *host : "localhost:" + std::to_string(port);
  return url;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string font_faces(std::string_view font_base_url) {
  if (font_base_url.empty()) {
    return {};
  }
  const std::string origin(font_base_url);
  return "@font-face { font-family: 'Familjen Grotesk'; font-style: normal; font-weight: 600; "
         "font-display: swap; src: url('" +
         origin +
         "/fonts/familjen-grotesk/familjen-grotesk-latin-600-normal.woff2') format('woff2'); }\n"
         "@font-face { font-family: 'Satoshi'; font-style: normal; font-weight: 400; "
         "font-display: swap; src: url('" +
         origin + "/fonts/satoshi/satoshi-400-normal.woff2') format('woff2'); }\n";
}

http::Reply landing_page(const std::vector<http::Header>& headers, KeyConfigured key,
                         std::uint16_t port) {
  std::string page = page_template();
  replace_all(page, "{{BASE_URL}}", escape_html(base_url(headers, port)));
  const bool ok = key == KeyConfigured::yes;
  replace_all(page, "{{STATUS_CLASS}}", ok ? "ok" : "err");
  replace_all(page, "{{STATUS_TEXT}}",
              ok ? "Healthy — API key configured" : "Error — MOUSER_API_KEY not set");
  http::Reply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  reply.body = std::move(page);
  return reply;
}

}  // namespace quarnel::service
