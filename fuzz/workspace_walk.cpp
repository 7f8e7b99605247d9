// The workspace panel walk on arbitrary JSON: every collected panel id is a string of the
// document, and the chosen panel is a collected one or the document's focusedPanelId.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/tab/workspace.hpp"
#include "base/json.hpp"
#include "check.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace tab = quarnel::app::tab;

// Every string value anywhere in the document (names of members not included).
std::set<std::string> string_values(const Json& document) {
  std::set<std::string> strings;
  std::vector<const Json*> to_visit{&document};
  while (!to_visit.empty()) {
    const Json* node = to_visit.back();
    to_visit.pop_back();
    if (node->is_string()) {
      strings.insert(node->get<std::string>());
    }
    if (node->is_structured()) {
      for (const Json& child : *node) {
        to_visit.push_back(&child);
      }
    }
  }
  return strings;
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
  const auto strings = string_values(*document);
  std::set<std::string> ids;
  for (const auto& panel : panels) {
    check(strings.contains(panel.id), "every panel id is a string of the document");
    ids.insert(panel.id);
  }
  const Json* focused = nullptr;
  if (document->is_object()) {
    const auto found = document->find("focusedPanelId");
    if (found != document->end() && found->is_string()) {
      focused = &*found;
    }
  }
  const auto chosen = tab::choose_panel(*document);
  if (!chosen) {
    check(panels.empty() && focused == nullptr, "a choice fails only with nothing to choose");
    return 0;
  }
  check(ids.contains(*chosen) || (focused != nullptr && *focused == *chosen),
        "the chosen panel is a collected one or focusedPanelId");
  return 0;
}
