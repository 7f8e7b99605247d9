#include "app/tab/workspace.hpp"

#include <gtest/gtest.h>

namespace quarnel::app::tab {
namespace {

Json parse(const char* text) {
  return *json::parse(text);
}

TEST(CollectPanels, WalksDepthFirstObjectBeforeMembersInNameOrder) {
  // Member "b" sorts before "z" whatever the document's order; the outer leaf comes before the
  // panels nested inside it.
  const Json workspace = parse(R"({
    "z": [{"type": "leaf", "id": "z1"}],
    "type": "leaf", "id": "outer",
    "b": {"children": [{"type": "leaf", "id": "b1"}, {"type": "leaf", "id": "b2",
          "nested": {"type": "leaf", "id": "b2-inner"}}]},
    "noise": [1, "leaf", null, {"type": "leaf"}, {"type": "leaf", "id": 7}, {"type": "split", "id": "s"}]
  })");
  const std::vector<WorkspacePanel> expected = {
      {"outer", false}, {"b1", false}, {"b2", false}, {"b2-inner", false}, {"z1", false}};
  EXPECT_EQ(collect_panels(workspace), expected);
}

TEST(CollectPanels, MarksPanelsHoldingAvoidedTabTypes) {
  const Json workspace = parse(R"([
    {"type": "leaf", "id": "terminal", "tabs": [{"panelType": "x"}, {"panelType": "zarnik/1-eeee-4000-a"}]},
    {"type": "leaf", "id": "ours", "tabs": [{"panelType": "zarnik/a1b2c3d4-0030-4000-a000-0"}]},
    {"type": "leaf", "id": "editor", "tabs": [{"panelType": "zarnik/0031-4000"}, {"panelType": 5}, 3]},
    {"type": "leaf", "id": "odd-tabs", "tabs": {"panelType": "eeee-4000"}}
  ])");
  const std::vector<WorkspacePanel> expected = {
      {"terminal", true}, {"ours", true}, {"editor", false}, {"odd-tabs", false}};
  EXPECT_EQ(collect_panels(workspace), expected);
}

TEST(CollectPanels, SurvivesDeepNesting) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) {
    deep += R"({"a":)";
  }
  deep += R"({"type":"leaf","id":"bottom"})";
  deep += std::string(5000, '}');
  const auto workspace = json::parse(deep, json::Depth::any);
  ASSERT_TRUE(workspace);
  ASSERT_EQ(collect_panels(*workspace).size(), 1U);
}

struct ChoiceCase {
  const char* name;
  std::string workspace;
  std::string expected;  // the panel id, or the error text
  bool succeeds;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const ChoiceCase& choice, std::ostream* out) {
  *out << choice.name;
}

class ChoosePanel : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePanel, FollowsTheRules) {
  const auto& c = GetParam();
  const auto chosen = choose_panel(parse(c.workspace.c_str()));
  if (c.succeeds) {
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, c.expected);
  } else {
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), c.expected);
  }
}

const std::string avoided_pair =
    R"({"type":"leaf","id":"p1","tabs":[{"panelType":"t/eeee-4000"}]},
       {"type":"leaf","id":"p2","tabs":[{"panelType":"t/0030-4000"}]})";

INSTANTIATE_TEST_SUITE_P(
    Rules, ChoosePanel,
    ::testing::Values(
        ChoiceCase{"first_free_panel_wins_over_focus",
                   R"({"focusedPanelId":"p1","panels":[
                       {"type":"leaf","id":"p1","tabs":[{"panelType":"t/eeee-4000"}]},
                       {"type":"leaf","id":"p2"},{"type":"leaf","id":"p3"}]})",
                   "p2", true},
        ChoiceCase{"all_avoided_uses_focused_panel",
                   (std::string(R"({"focusedPanelId":"p2","panels":[)") + avoided_pair + "]}"),
                   "p2", true},
        ChoiceCase{"all_avoided_without_focus_uses_first_panel",
                   (std::string(R"({"panels":[)") + avoided_pair + "]}"), "p1", true},
        ChoiceCase{"non_string_focus_is_ignored",
                   (std::string(R"({"focusedPanelId":3,"panels":[)") + avoided_pair + "]}"), "p1",
                   true},
        ChoiceCase{"no_panels_but_focus", R"({"focusedPanelId":"lonely"})", "lonely", true},
        ChoiceCase{"nested_focus_is_not_read", R"({"inner":{"focusedPanelId":"x"}})",
                   "no panels found in workspace", false},
        ChoiceCase{"no_panels_at_all", R"({"type":"split","id":"root"})",
                   "no panels found in workspace", false},
        ChoiceCase{"not_an_object", R"("leaf")", "no panels found in workspace", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnel::app::tab
