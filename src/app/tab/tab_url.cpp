#include <string>

#include "app/tab/host_tab.hpp"
#include "base/env.hpp"

namespace quarnel::app::tab {

std::string tab_url(std::uint16_t port, std::string_view bind) {
  const std::string port_text = std::to_string(port);
  auto proxy = env::text("VSCODE_PROXY_URI");
  if (!proxy) {
    // An app listening on every interface is reached here through loopback.
    const bool everywhere = bind == "0.0.0.0" || bind == "::" || bind.empty();
    const std::string host = everywhere ? "127.0.0.1"
                             : bind.find(':') != std::string_view::npos
                                 ? "[" + std::string(bind) + "]"
                                 : std::string(bind);
    return "http://" + host + ":" + port_text + "/";
  }
  constexpr std::string_view placeholder = "{{port}}";
  std::string url;
  std::string_view rest = *proxy;
  for (auto at = rest.find(placeholder); at != std::string_view::npos;
       at = rest.find(placeholder)) {
    url.append(rest.substr(0, at)).append(port_text);
    rest.remove_prefix(at + placeholder.size());
  }
  url.append(rest);
  return url;
}

std::optional<std::string> proxy_page_url(std::uint16_t port) {
  if (!env::text("VSCODE_PROXY_URI")) {
    return std::nullopt;
  }
  return tab_url(port);
}

}  // namespace quarnel::app::tab
