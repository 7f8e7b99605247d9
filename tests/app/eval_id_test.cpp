#include "app/mod/eval_id.hpp"

#include <gtest/gtest.h>

#include "support/eval_id.hpp"

namespace quarnel::app::mod {
namespace {

using std::chrono::system_clock;

TEST(EvalId, LowerCaseHexNanosecondsSinceTheEpoch) {
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(0xabcdef0123))),
            "evabcdef0123");
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(0))), "ev0");
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(-5))), "ev0");
  EXPECT_TRUE(testing::is_eval_id(new_eval_id()));
}

}  // namespace
}  // namespace quarnel::app::mod
