#include "app/mod/eval_id.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quarnel::app::mod {
namespace {

using std::chrono::system_clock;

TEST(EvalId, LowerCaseHexNanosecondsSinceTheEpoch) {
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(0xabcdef0123))),
            "evabcdef0123");
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(0))), "ev0");
  EXPECT_EQ(eval_id(system_clock::time_point(std::chrono::nanoseconds(-5))), "ev0");
  EXPECT_TRUE(std::regex_match(new_eval_id(), std::regex("ev[1-9a-f][0-9a-f]*")));
}

}  // namespace
}  // namespace quarnel::app::mod
