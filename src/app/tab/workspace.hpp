#pragma once
// Reading the host's workspace document: which panel the app's tab goes into.
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace quarnel::app::tab {

struct WorkspacePanel {
  std::string id;
  bool avoided = false;  // already holds a tab of a panel type the app should not join

  bool operator==(const WorkspacePanel&) const = default;
};

// Every object with `type` "leaf" and a string `id`, depth first, the object before its members
// and members in ascending name order.
std::vector<WorkspacePanel> collect_panels(const Json& workspace);

// The first panel not avoided; else the top-level `focusedPanelId`; else the first panel.
Expected<std::string> choose_panel(const Json& workspace);

}  // namespace quarnel::app::tab
