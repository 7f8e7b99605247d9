#include <string>

#include "app/tab/host_tab.hpp"
#include "base/env.hpp"

namespace quarnel::app::tab {

std::string tab_url(std::uint16_t port) {
  const std::string port_text = std::to_string(port);
  auto proxy = env::text("VSCODE_PROXY_URI");
  if (!proxy) {
    return "http://127.0.0.1:" + port_text + "/";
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

}  // namespace quarnel::app::tab
