#include "app/tab/workspace.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "base/text.hpp"

namespace quarnel::app::tab {
namespace {

// Tabs of these panel types already fill their panel; the app's tab goes elsewhere if it can.
constexpr std::array<std::string_view, 2> avoided_panel_types = {"eeee-4000", "0030-4000"};

std::string_view string_or_empty(const Json& object, const char* name) {
  if (!object.is_object()) {
    return {};
  }
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return {};
  }
  return found->get_ref<const std::string&>();
}

bool holds_avoided_tab(const Json& panel) {
  const auto tabs = panel.find("tabs");
  if (tabs == panel.end() || !tabs->is_array()) {
    return false;
  }
  for (const Json& tab : *tabs) {
    const std::string_view type = string_or_empty(tab, "panelType");
    for (const std::string_view avoided : avoided_panel_types) {
      if (text::contains(type, avoided)) {
        return true;
      }
    }
  }
  return false;
}

std::optional<WorkspacePanel> as_panel(const Json& object) {
  const auto type = object.find("type");
  const auto id = object.find("id");
  if (type == object.end() || *type != "leaf" || id == object.end() || !id->is_string()) {
    return std::nullopt;
  }
  return WorkspacePanel{id->get<std::string>(), holds_avoided_tab(object)};
}

}  // namespace

std::vector<WorkspacePanel> collect_panels(const Json& workspace) {
  // An explicit stack: the document comes from another program and may nest deeply.
  std::vector<const Json*> to_visit{&workspace};
  std::vector<WorkspacePanel> panels;
  while (!to_visit.empty()) {
    const Json* node = to_visit.back();
    to_visit.pop_back();
    if (node->is_object()) {
      if (auto panel = as_panel(*node)) {
        panels.push_back(std::move(*panel));
      }
    }
    if (node->is_object() || node->is_array()) {
      // Pushed last to first so that the first member or element is visited next.
      for (auto child = node->crbegin(); child != node->crend(); ++child) {
        to_visit.push_back(&*child);
      }
    }
  }
  return panels;
}

Expected<std::string> choose_panel(const Json& workspace) {
  const auto panels = collect_panels(workspace);
  for (const auto& panel : panels) {
    if (!panel.avoided) {
      return panel.id;
    }
  }
  if (workspace.is_object()) {
    const auto focused = workspace.find("focusedPanelId");
    if (focused != workspace.end() && focused->is_string()) {
      return focused->get<std::string>();
    }
  }
  if (!panels.empty()) {
    return panels.front().id;
  }
  return fail("no panels found in workspace");
}

}  // namespace quarnel::app::tab
