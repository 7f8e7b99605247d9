#include "base/subprocess.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/process.hpp"

namespace quarnel::process {
namespace {

TEST(Subprocess, CapturesBothOutputsAndStatus) {
  auto outcome = run({{"sh", "-c", "echo out; echo err >&2; exit 3"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->exit_status, 3);
  EXPECT_EQ(outcome->out, "out\n");
  EXPECT_EQ(outcome->err, "err\n");
  EXPECT_FALSE(outcome->success());
}

TEST(Subprocess, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  auto outcome = run({{"printf", "%s|", "a b", "$(id)", "'q'"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out, "a b|$(id)|'q'|");
}

TEST(Subprocess, EnvironmentOverridesApplyToTheChildOnly) {
  auto outcome =
      run({{"sh", "-c", "echo \"$TZ/${HOME-unset}\""}, {{"TZ", "America/Chicago"}}, {"HOME"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out, "America/Chicago/unset\n");
}

TEST(Subprocess, StandardInputIsClosed) {
  auto outcome = run({{"cat"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->out, "");
}

TEST(Subprocess, MissingProgramIsAStartFailure) {
  auto outcome = run({{"quarnel-no-such-program-xyz"}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No such file or directory");
}

TEST(Subprocess, HangingChildIsKilledAtTheTimeLimit) {
  auto outcome = run({{"sleep", "30"}, {}, {}, std::chrono::milliseconds(200)});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->success());
}

// A child that closes both outputs and goes on working is still waited for: its end, not the end
// of its outputs, ends the run, and the time limit still holds.
TEST(Subprocess, ChildThatClosesItsOutputsIsWaitedFor) {
  const testing::TempDir dir;
  const std::string finished = (dir / "finished").string();
  auto outcome = run(
      {{"sh", "-c", "echo early; exec >&- 2>&-; sleep 0.2; : >\"$1\"; exit 4", "sh", finished}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->exited);
  EXPECT_EQ(outcome->exit_status, 4);
  EXPECT_EQ(outcome->out, "early\n");
  EXPECT_TRUE(std::filesystem::exists(finished)) << "the run ended before the child did";

  outcome =
      run({{"sh", "-c", "exec >&- 2>&-; exec sleep 30"}, {}, {}, std::chrono::milliseconds(200)});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->timed_out);
  EXPECT_FALSE(outcome->exited);
}

// A grandchild that outlives the child keeps the output pipes open; the run ends with the child
// and reports how it ended, with what the child wrote.
TEST(Subprocess, GrandchildHoldingTheOutputsDoesNotHoldTheRun) {
  auto outcome = run({{"sh", "-c", "sleep 30 & echo \"$!\"; echo done >&2; exit 0"},
                      {},
                      {},
                      std::chrono::seconds(20)});
  ASSERT_TRUE(outcome) << outcome.error();
  const pid_t grandchild = static_cast<pid_t>(std::stol(outcome->out));
  ::kill(grandchild, SIGKILL);
  EXPECT_FALSE(outcome->timed_out);
  EXPECT_TRUE(outcome->success());
  EXPECT_EQ(outcome->err, "done\n");
}

TEST(Subprocess, SignalledChildIsAFailure) {
  auto outcome = run({{"sh", "-c", "kill -9 $$"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->exited);
  EXPECT_FALSE(outcome->success());
}

}  // namespace
}  // namespace quarnel::process
