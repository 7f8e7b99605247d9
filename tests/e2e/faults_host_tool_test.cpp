// A host tool that hangs: each zarnik-cli run is given 10 s, so the app still comes up (with a
// warning that names the time-out) and still shuts down; the hung tool is killed and reaped.
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include "app_fixture.hpp"
#include "faults_fixture.hpp"

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;

std::vector<pid_t> all_processes() {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

// Children of `parent`, zombies (ended but not waited for) included.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const pid_t pid : all_processes()) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) {
      continue;
    }
    // After the command name: " state ppid ...".
    const pid_t ppid = static_cast<pid_t>(std::strtol(stat.c_str() + comm_end + 4, nullptr, 10));
    if (ppid == parent) {
      children.push_back(pid);
    }
  }
  return children;
}

// Processes other than `except` whose environment names the fake tool's directory: the fake
// tool itself, and whatever it became by exec.
std::vector<pid_t> running_from(const fs::path& dir, pid_t except) {
  std::vector<pid_t> found;
  for (const pid_t pid : all_processes()) {
    if (pid == except) {
      continue;
    }
    const std::string environment = read_file("/proc/" + std::to_string(pid) + "/environ");
    if (environment.find(dir.string()) != std::string::npos) {
      found.push_back(pid);
    }
  }
  return found;
}

using HostToolFaultTest = AppTest;

TEST_F(HostToolFaultTest, HangingWorkspaceGetDelaysTheStartByTheTimeOutOnly) {
  zarnik.hang("get");
  const auto started = std::chrono::steady_clock::now();
  start({"--tab-name", "Parts"});
  const double waited = seconds_since(started);
  EXPECT_GE(waited, 9.5) << "the tool was given its 10 s";

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  EXPECT_EQ(app->err(),
            "WARN: couldn't open tab via zarnik-cli: zarnik-cli workspace get failed: timed out "
            "after 10 s. You can still open " +
                url + " manually.\n");
  EXPECT_EQ(zarnik.calls().size(), 1U) << "no add-tab after a failed get";
  EXPECT_EQ(get("/state").status, 200);
  EXPECT_TRUE(children_of(app->pid()).empty()) << "the hung tool is killed and waited for";
  EXPECT_TRUE(running_from(zarnik.dir(), app->pid()).empty());
}

TEST_F(HostToolFaultTest, HangingRemoveTabStillShutsDown) {
  start({"--tab-name", "Parts"});
  ASSERT_EQ(zarnik.calls().size(), 2U);
  zarnik.hang("remove-tab");

  // The app waits while the tool hangs, then kills it and ends by itself.
  PendingExchange shutdown(
      port,
      {"POST", "/shutdown", {{"Connection", "close"}, {"Content-Type", "application/json"}}, ""});
  bool waited_for_the_tool = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app->wait_exit(std::chrono::milliseconds(100)) == -1 &&
         std::chrono::steady_clock::now() < limit) {
    waited_for_the_tool = waited_for_the_tool || !running_from(zarnik.dir(), app->pid()).empty();
  }
  EXPECT_EQ(app->wait_exit(std::chrono::milliseconds(0)), 0);
  EXPECT_TRUE(waited_for_the_tool) << "the app was seen running beside the hung tool";
  const auto reply = shutdown.finish();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true,"shutdown":true})");
  EXPECT_TRUE(app->out().ends_with("OK: shutdown requested, exiting\n")) << app->out();
  const auto calls = zarnik.calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[2],
            (std::vector<std::string>{"nimbrel", "workspace", "remove-tab", "--name", "Parts"}));
  EXPECT_TRUE(running_from(zarnik.dir(), app->pid()).empty()) << "the hung tool was killed";
}

}  // namespace
}  // namespace quarnel::testing
