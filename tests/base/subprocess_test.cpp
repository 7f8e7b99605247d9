#include "base/subprocess.hpp"

#include <gtest/gtest.h>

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

TEST(Subprocess, SignalledChildIsAFailure) {
  auto outcome = run({{"sh", "-c", "kill -9 $$"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->exited);
  EXPECT_FALSE(outcome->success());
}

}  // namespace
}  // namespace quarnel::process
