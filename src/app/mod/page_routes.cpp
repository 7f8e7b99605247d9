#include "app/mod/routes.hpp"
#include "app/page/page.hpp"
#include "quarnel/assets/app_favicon.hpp"
#include "quarnel/assets/app_page.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app::mod {
namespace {

// The font faces are filled in once; the page never changes while the app runs.
const std::string& rendered_page() {
  static const std::string page = page::render_page(assets::app_page, build::font_base_url);
  return page;
}

}  // namespace

http::Reply serve_page() {
  http::Reply reply;
  reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"}};
  reply.body = rendered_page();
  return reply;
}

http::Reply serve_favicon() {
  http::Reply reply;
  reply.headers = {{"Content-Type", "image/svg+xml"}, {"Cache-Control", "max-age=86400"}};
  reply.body = std::string(assets::app_favicon);
  return reply;
}

}  // namespace quarnel::app::mod
