// The workspace panel walk on arbitrary JSON. The collected panels are exactly the document's
// leaf objects with a text id, each marked avoided by its own tabs, in document order (an object
// before what it holds, members by ascending name); the chosen panel follows the rule: the first
// panel not avoided, else focusedPanelId, else the first panel, else no choice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/tab/workspace.hpp"
#include "base/json.hpp"
#include "check.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace tab = quarnel::app::tab;

// Where a value sits in the document: member names and element indices from the top.
using Step = std::variant<std::string, std::size_t>;
using Path = std::vector<Step>;

// Paths are compared only for documents this shallow; deeper ones still get every other check.
constexpr std::size_t ordered_depth = 64;

bool is_leaf(const Json& node) {
  if (!node.is_object()) {
    return false;
  }
  const auto type = node.find("type");
  const auto id = node.find("id");
  return type != node.end() && *type == "leaf" && id != node.end() && id->is_string();
}

// A tab of these panel types already fills its panel.
bool holds_avoided_tab(const Json& panel) {
  const auto tabs = panel.find("tabs");
  if (tabs == panel.end() || !tabs->is_array()) {
    return false;
  }
  for (const Json& tab : *tabs) {
    if (!tab.is_object() || !tab.contains("panelType") || !tab.at("panelType").is_string()) {
      continue;
    }
    const auto& type = tab.at("panelType").get_ref<const std::string&>();
    if (type.find("eeee-4000") != std::string::npos ||
        type.find("0030-4000") != std::string::npos) {
      return true;
    }
  }
  return false;
}

struct Found {
  Path path;
  tab::WorkspacePanel panel;
};

// Every leaf object with its path, found breadth first (so in another order than the walk's).
// Paths are spelt out only for leaves no deeper than `ordered_depth`; `shallow` tells whether
// all were.
std::vector<Found> leaves(const Json& document, bool& shallow) {
  struct Entry {
    const Json* node;
    std::size_t parent;  // index in `entries`; the top is its own parent
    Step step;
    std::size_t depth;
  };
  std::vector<Entry> entries{{&document, 0, std::size_t{0}, 0}};
  std::vector<Found> found;
  shallow = true;
  for (std::size_t at = 0; at < entries.size(); ++at) {
    const Json& node = *entries[at].node;
    const std::size_t depth = entries[at].depth;
    if (is_leaf(node)) {
      Path path;
      shallow = shallow && depth <= ordered_depth;
      for (std::size_t step = at; shallow && step != 0; step = entries[step].parent) {
        path.insert(path.begin(), entries[step].step);
      }
      found.push_back(
          {std::move(path), {node.at("id").get<std::string>(), holds_avoided_tab(node)}});
    }
    if (node.is_object()) {
      for (auto member = node.begin(); member != node.end(); ++member) {
        entries.push_back({&member.value(), at, member.key(), depth + 1});
      }
    } else if (node.is_array()) {
      for (std::size_t i = 0; i < node.size(); ++i) {
        entries.push_back({&node[i], at, i, depth + 1});
      }
    }
  }
  return found;
}

// Document order: a path before every path it leads to, steps compared as names or indices.
bool before(const Path& a, const Path& b) {
  return a < b;
}

void check_panels(const Json& document, const std::vector<tab::WorkspacePanel>& panels) {
  bool shallow = true;
  std::vector<Found> found = leaves(document, shallow);
  check(found.size() == panels.size(), "every leaf object with a text id is a panel, once");
  if (shallow) {
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return before(a.path, b.path); });
    for (std::size_t i = 0; i < found.size(); ++i) {
      check(panels[i] == found[i].panel, "the panels come in document order, each marked as it is");
    }
    return;
  }
  // Too deep to order here: the same panels, in any order.
  auto same = [](std::vector<tab::WorkspacePanel> a, std::vector<tab::WorkspacePanel> b) {
    const auto by_id = [](const auto& x, const auto& y) {
      return std::pair(x.id, x.avoided) < std::pair(y.id, y.avoided);
    };
    std::sort(a.begin(), a.end(), by_id);
    std::sort(b.begin(), b.end(), by_id);
    return a == b;
  };
  std::vector<tab::WorkspacePanel> expected;
  for (const auto& leaf : found) {
    expected.push_back(leaf.panel);
  }
  check(same(expected, panels), "every leaf object with a text id is a panel, marked as it is");
}

void check_choice(const Json& document, const std::vector<tab::WorkspacePanel>& panels) {
  std::optional<std::string> expected;
  for (const auto& panel : panels) {
    if (!panel.avoided) {
      expected = panel.id;
      break;
    }
  }
  if (!expected && document.is_object() && document.contains("focusedPanelId") &&
      document.at("focusedPanelId").is_string()) {
    expected = document.at("focusedPanelId").get<std::string>();
  }
  if (!expected && !panels.empty()) {
    expected = panels.front().id;
  }
  const auto chosen = tab::choose_panel(document);
  check(chosen.has_value() == expected.has_value(), "a choice fails only with nothing to choose");
  if (chosen) {
    check(*chosen == *expected, "the choice follows the rule");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the host tab reads it: any depth, since the walk needs no recursion.
  const auto document =
      quarnel::json::parse(quarnel::fuzz::as_text(data, size), quarnel::json::Depth::any);
  if (!document) {
    return 0;
  }
  const auto panels = tab::collect_panels(*document);
  check_panels(*document, panels);
  check_choice(*document, panels);
  return 0;
}
