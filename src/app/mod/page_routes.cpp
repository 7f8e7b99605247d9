#include <array>
#include <string>

#include "app/mod/routes.hpp"
#include "app/page/page.hpp"
#include "quarnel/assets/app_bom_export.hpp"
#include "quarnel/assets/app_bom_read.hpp"
#include "quarnel/assets/app_bom_view.hpp"
#include "quarnel/assets/app_favicon.hpp"
#include "quarnel/assets/app_page.hpp"
#include "quarnel/assets/app_script.hpp"
#include "quarnel/assets/app_style.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app::mod {
namespace {

// One file of the page as served. Browsers keep it but ask again on every load (no-cache), and
// a tag that still matches is answered with 304, so a new build is never shown old files.
struct PageFile {
  std::string_view path;
  std::string_view content_type;
  std::string body;
  std::string tag;
};

PageFile page_file(std::string_view path, std::string_view content_type, std::string body) {
  std::string tag = page::entity_tag(body);
  return PageFile{path, content_type, std::move(body), std::move(tag)};
}

constexpr std::string_view html = "text/html; charset=utf-8";
constexpr std::string_view css = "text/css; charset=utf-8";
constexpr std::string_view javascript = "text/javascript; charset=utf-8";

// The font faces are filled in once; the files never change while the app runs.
const std::array<PageFile, 6>& page_files() {
  static const std::array<PageFile, 6> files{
      page_file("/index.html", html, std::string(assets::app_page)),
      page_file("/style.css", css, page::render_page(assets::app_style, build::font_base_url)),
      page_file("/app.js", javascript, std::string(assets::app_script)),
      page_file("/bom.js", javascript, std::string(assets::app_bom_view)),
      page_file("/bom_read.mjs", javascript, std::string(assets::app_bom_read)),
      page_file("/bom_export.mjs", javascript, std::string(assets::app_bom_export)),
  };
  return files;
}

const PageFile* find_page_file(std::string_view path) {
  if (path == "/") {
    path = "/index.html";
  }
  for (const PageFile& file : page_files()) {
    if (file.path == path) {
      return &file;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<http::Reply> serve_page_file(std::string_view path, const http::Request& request) {
  const PageFile* file = find_page_file(path);
  if (file == nullptr) {
    return std::nullopt;
  }
  http::Reply reply;
  reply.headers = {{"Content-Type", std::string(file->content_type)},
                   {"Cache-Control", "no-cache"},
                   {"ETag", file->tag},
                   {"X-Content-Type-Options", "nosniff"}};
  const std::string* if_none_match = request.header("If-None-Match");
  if (if_none_match != nullptr && page::tag_matches(*if_none_match, file->tag)) {
    reply.status = 304;
    return reply;
  }
  reply.body = file->body;
  return reply;
}

http::Reply serve_favicon() {
  http::Reply reply;
  reply.headers = {{"Content-Type", "image/svg+xml"}, {"Cache-Control", "max-age=86400"}};
  reply.body = std::string(assets::app_favicon);
  return reply;
}

}  // namespace quarnel::app::mod
