#pragma once
// The app's tab in the desktop host Nimbrel, opened and removed through the host's
// command-line tool `zarnik-cli`.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace quarnel::app::tab {

inline constexpr std::string_view panel_type = "zarnik/a1b2c3d4-0031-4000-a000-000000000031";

// How the host tool is run. Every run is waited for, but never longer than `timeout`, so that a
// stuck host cannot hang the app at start or shutdown.
struct HostTool {
  std::string program = "zarnik-cli";
  std::chrono::milliseconds timeout{10'000};
};

// $VSCODE_PROXY_URI with every "{{port}}" replaced, else http://{bind}:{port}/ (127.0.0.1 for
// an app listening on every interface).
std::string tab_url(std::uint16_t port, std::string_view bind = "127.0.0.1");

// The page's URL behind a proxy: $VSCODE_PROXY_URI with "{{port}}" replaced, when it is set.
std::optional<std::string> proxy_page_url(std::uint16_t port);

// "data:image/svg+xml;base64," and the standard Base64 of the SVG document.
std::string icon_data_uri(std::string_view svg);

// Reads the workspace, chooses a panel and adds a tab showing `url` there.
Status open_tab(std::string_view tab_name, std::string_view url, std::string_view icon_svg,
                const HostTool& tool = {});

// Closes the tab with this display name.
Status remove_tab(std::string_view tab_name, const HostTool& tool = {});

}  // namespace quarnel::app::tab
