#include "app/tab/host_tab.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "app/fake_zarnik.hpp"
#include "base/json.hpp"

namespace quarnel::app::tab {
namespace {

using testing::FakeZarnik;
using Args = std::vector<std::string>;

constexpr std::string_view icon = R"(<svg xmlns="http://www.w3.org/2000/svg"/>)";

class HostTab : public ::testing::Test {
 protected:
  HostTool tool() const { return HostTool{zarnik.program().string(), std::chrono::seconds(10)}; }

  FakeZarnik zarnik;
};

TEST_F(HostTab, OpenRunsGetThenAddTabWithTheExactArguments) {
  zarnik.set_workspace(R"({"focusedPanelId":"f","root":{"type":"leaf","id":"main-panel"}})");
  const auto opened = open_tab("Mouser Search", "http://127.0.0.1:8789/", icon, tool());
  ASSERT_TRUE(opened) << opened.error();

  const auto calls = zarnik.calls();
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0], (Args{"nimbrel", "workspace", "get"}));
  EXPECT_EQ(calls[1],
            (Args{"nimbrel", "workspace", "add-tab", "--panel-id", "main-panel", "--panel-type",
                  "zarnik/a1b2c3d4-0031-4000-a000-000000000031", "--display-name", "Mouser Search",
                  "--display-icon", icon_data_uri(icon), "--initial-state",
                  R"({"url":"http://127.0.0.1:8789/"})"}));
}

TEST_F(HostTab, FailureTextsNameTheCommandAndItsStandardError) {
  struct Case {
    std::string command;
    std::string expected;
  };
  for (const auto& c : {Case{"get", "zarnik-cli workspace get failed: no host\n"},
                        Case{"add-tab", "zarnik-cli add-tab failed: no host\n"}}) {
    FakeZarnik failing;
    failing.fail(c.command, 3, "no host\n");
    const auto opened =
        open_tab("T", "u", icon, HostTool{failing.program().string(), std::chrono::seconds(10)});
    ASSERT_FALSE(opened) << c.command;
    EXPECT_EQ(opened.error(), c.expected);
  }
}

TEST_F(HostTab, StandardErrorIsDecodedLossily) {
  zarnik.fail("get", 1, "bad \xff byte");
  const auto opened = open_tab("T", "u", icon, tool());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "zarnik-cli workspace get failed: bad \xEF\xBF\xBD byte");
}

TEST_F(HostTab, WorkspaceThatIsNotJsonOrHasNoPanels) {
  zarnik.set_workspace("workspace unavailable");
  auto opened = open_tab("T", "u", icon, tool());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("parse workspace JSON: ")) << opened.error();

  zarnik.set_workspace(R"({"panels":[]})");
  opened = open_tab("T", "u", icon, tool());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "no panels found in workspace");
  EXPECT_EQ(zarnik.calls().size(), 2U) << "add-tab must not run without a panel";
}

TEST_F(HostTab, MissingProgramCannotBeStarted) {
  const HostTool missing{(zarnik.dir() / "no-such-zarnik-cli").string(), std::chrono::seconds(10)};
  auto opened = open_tab("T", "u", icon, missing);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("zarnik-cli workspace get: ")) << opened.error();
  EXPECT_FALSE(opened.error().starts_with("zarnik-cli workspace get failed")) << opened.error();

  auto removed = remove_tab("T", missing);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().starts_with("zarnik-cli remove-tab: ")) << removed.error();
}

TEST_F(HostTab, RemoveTabByName) {
  ASSERT_TRUE(remove_tab("My Tab", tool()));
  EXPECT_EQ(zarnik.calls(),
            (std::vector<Args>{{"nimbrel", "workspace", "remove-tab", "--name", "My Tab"}}));

  zarnik.fail("remove-tab", 2, "no such tab");
  const auto removed = remove_tab("My Tab", tool());
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "zarnik-cli remove-tab failed: no such tab");
}

TEST_F(HostTab, HangingHostToolTimesOut) {
  zarnik.hang("get");
  const auto started = std::chrono::steady_clock::now();
  const auto opened =
      open_tab("T", "u", icon, HostTool{zarnik.program().string(), std::chrono::milliseconds(300)});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "zarnik-cli workspace get failed: timed out after 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(IconDataUri, IsStandardBase64WithPadding) {
  EXPECT_EQ(icon_data_uri(""), "data:image/svg+xml;base64,");
  EXPECT_EQ(icon_data_uri("a"), "data:image/svg+xml;base64,YQ==");
  EXPECT_EQ(icon_data_uri("ab"), "data:image/svg+xml;base64,YWI=");
  EXPECT_EQ(icon_data_uri("abc"), "data:image/svg+xml;base64,YWJj");
  EXPECT_EQ(icon_data_uri("\xfb\xff"), "data:image/svg+xml;base64,+/8=");
  // Long input stays on one line.
  const std::string long_svg(1000, 'x');
  const std::string uri = icon_data_uri(long_svg);
  EXPECT_EQ(uri.find('\n'), std::string::npos);
  EXPECT_EQ(testing::decode_base64(uri.substr(uri.find(',') + 1)), long_svg);
}

class TabUrl : public ::testing::Test {
 protected:
  ~TabUrl() override { ::unsetenv("VSCODE_PROXY_URI"); }
};

TEST_F(TabUrl, LoopbackWithoutProxyTemplate) {
  ::unsetenv("VSCODE_PROXY_URI");
  EXPECT_EQ(tab_url(8789), "http://127.0.0.1:8789/");
}

TEST_F(TabUrl, ProxyTemplateHasEveryPortPlaceholderReplaced) {
  struct Case {
    const char* value;
    const char* expected;
  };
  for (const auto& c :
       {Case{"https://host/proxy/{{port}}/x/{{port}}", "https://host/proxy/4321/x/4321"},
        Case{"https://host/fixed/", "https://host/fixed/"}, Case{"{{port}}{{port}}", "43214321"},
        Case{"{{port}", "{{port}"}, Case{"", ""}}) {
    ::setenv("VSCODE_PROXY_URI", c.value, 1);
    EXPECT_EQ(tab_url(4321), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace quarnel::app::tab
