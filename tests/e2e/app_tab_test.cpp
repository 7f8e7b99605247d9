// `quarnel app` with the Nimbrel tab: the host tool's command lines at start-up and shutdown.
#include "app_fixture.hpp"

namespace quarnel::testing {
namespace {

using Args = std::vector<std::string>;

// Where an argument sits in the add-tab command line (after the program name).
constexpr std::size_t panel_id_at = 4;
constexpr std::size_t icon_at = 10;

TEST_F(AppTest, OpensTheTabWithTheServedIconAndRemovesItAtShutdown) {
  zarnik.set_workspace(R"({"focusedPanelId":"p-focus","layout":{"children":[
      {"type":"leaf","id":"p-term","tabs":[{"panelType":"zarnik/x-eeee-4000-y"}]},
      {"type":"leaf","id":"p-free","tabs":[]}]}})");
  start({"--tab-name", "Parts Finder"});
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_NE(app->out().find("OK: opened Nimbrel tab 'Parts Finder' → " + url + "\n"),
            std::string::npos)
      << app->out();

  auto calls = zarnik.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0], (Args{"nimbrel", "workspace", "get"}));
  const Args& add = calls[1];
  ASSERT_EQ(add.size(), 13U);
  const std::string icon = add[icon_at];
  const std::string prefix = "data:image/svg+xml;base64,";
  ASSERT_TRUE(icon.starts_with(prefix)) << icon;
  EXPECT_EQ(decode_base64(icon.substr(prefix.size())), get("/favicon.svg").body);
  EXPECT_EQ(add,
            (Args{"nimbrel", "workspace", "add-tab", "--panel-id", "p-free", "--panel-type",
                  "zarnik/a1b2c3d4-0031-4000-a000-000000000031", "--display-name", "Parts Finder",
                  "--display-icon", icon, "--initial-state", R"({"url":")" + url + R"("})"}));

  EXPECT_EQ(post("/shutdown").body, R"({"ok":true,"shutdown":true})");
  EXPECT_EQ(app->wait_exit(), 0);
  EXPECT_TRUE(app->out().ends_with("OK: shutdown requested, exiting\n")) << app->out();
  calls = zarnik.calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[2], (Args{"nimbrel", "workspace", "remove-tab", "--name", "Parts Finder"}));
}

TEST_F(AppTest, TabUrlFollowsTheProxyTemplate) {
  zarnik.set_workspace(R"({"focusedPanelId":"only-focus"})");
  start({}, {{"VSCODE_PROXY_URI", "https://ide.example/proxy/{{port}}/?p={{port}}"}});
  const std::string url =
      "https://ide.example/proxy/" + std::to_string(port) + "/?p=" + std::to_string(port);
  const auto calls = zarnik.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[1][panel_id_at], "only-focus");
  EXPECT_EQ(calls[1].back(), R"({"url":")" + url + R"("})");
  EXPECT_NE(app->out().find("→ " + url), std::string::npos);
}

TEST_F(AppTest, MissingHostToolIsAWarningAndTheAppServes) {
  TempDir empty_path;
  start({}, {{"PATH", empty_path.path().string()}});
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string err = app->err();
  EXPECT_TRUE(err.starts_with("WARN: couldn't open tab via zarnik-cli: zarnik-cli workspace get: "))
      << err;
  EXPECT_TRUE(err.ends_with(". You can still open " + url + " manually.\n")) << err;
  EXPECT_EQ(get("/state").status, 200);

  // Removing at shutdown fails just as quietly.
  EXPECT_EQ(post("/shutdown").status, 200);
  EXPECT_EQ(app->wait_exit(), 0);
  EXPECT_EQ(app->err(), err);
}

TEST_F(AppTest, FailingHostToolReportsItsStandardError) {
  zarnik.fail("add-tab", 4, "panel is locked");
  start({});
  EXPECT_NE(app->err().find("WARN: couldn't open tab via zarnik-cli: zarnik-cli add-tab failed: "
                            "panel is locked. You can still open"),
            std::string::npos)
      << app->err();
  EXPECT_EQ(get("/console").status, 200);
}

TEST_F(AppTest, WorkspaceWithoutPanels) {
  zarnik.set_workspace(R"({"panels":[{"type":"split"}]})");
  start({});
  EXPECT_NE(app->err().find("zarnik-cli: no panels found in workspace. You can still open"),
            std::string::npos)
      << app->err();
  EXPECT_EQ(zarnik.calls().size(), 1U);
}

}  // namespace
}  // namespace quarnel::testing
