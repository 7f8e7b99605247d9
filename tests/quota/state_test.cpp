#include <gtest/gtest.h>

#include "quota/tracker.hpp"

namespace quarnel::quota {
namespace {

TEST(StateFileText, MembersInDeclaredOrderNullTimestampNoNewline) {
  const QuotaState fresh{"2024-02-29", 3, 25, std::nullopt, false};
  EXPECT_EQ(state_file_text(fresh), R"({"date_ct":"2024-02-29","searches":3,"results_returned":25,)"
                                    R"("first_quota_hit_ts":null,"alerted":false})");

  const QuotaState hit{"2024-02-29", 18446744073709551615u, 0, 1709200000, true};
  EXPECT_EQ(state_file_text(hit),
            R"({"date_ct":"2024-02-29","searches":18446744073709551615,"results_returned":0,)"
            R"("first_quota_hit_ts":1709200000,"alerted":true})");
}

TEST(StateFileText, DateIsEscapedAsAJsonString) {
  const QuotaState odd{"a\"b\\c\n\x01", 0, 0, -5, false};
  const std::string text = state_file_text(odd);
  EXPECT_EQ(text, R"({"date_ct":"a\"b\\c\n\u0001","searches":0,"results_returned":0,)"
                  R"("first_quota_hit_ts":-5,"alerted":false})");
  auto back = parse_state_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, odd);
}

TEST(ParseStateFile, ReadsAnyMemberOrderUnknownMembersAndSurroundingWhitespace) {
  auto state = parse_state_file(
      " \n{\"alerted\":true,\"extra\":[1,{}],\"results_returned\":9,\"searches\":2,"
      "\"first_quota_hit_ts\":1700000000,\"date_ct\":\"2024-01-02\"}\t\n");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(*state, (QuotaState{"2024-01-02", 2, 9, 1700000000, true}));
}

TEST(ParseStateFile, TimestampMayBeMissingOrNull) {
  for (
      const char* text :
      {R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false})",
       R"({"date_ct":"d","searches":1,"results_returned":2,"first_quota_hit_ts":null,"alerted":false})"}) {
    auto state = parse_state_file(text);
    ASSERT_TRUE(state) << text << ": " << state.error();
    EXPECT_EQ(*state, (QuotaState{"d", 1, 2, std::nullopt, false})) << text;
  }
}

TEST(ParseStateFile, RejectsEverythingButAWellTypedObject) {
  const char* const cases[] = {
      "",
      "not json",
      "[]",
      "null",
      R"({"date_ct":"d","searches":"1","results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":-1,"results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":1.5,"results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":1e30,"results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false}x)",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false}{})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false)",
      R"({"searches":1,"results_returned":2,"alerted":false})",
      R"({"date_ct":"d","results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":1,"alerted":false})",
      R"({"date_ct":"d","searches":1,"results_returned":2})",
      R"({"date_ct":7,"searches":1,"results_returned":2,"alerted":false})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":0})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false,"first_quota_hit_ts":"1"})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false,"first_quota_hit_ts":1.5})",
      R"({"date_ct":"d","searches":1,"results_returned":2,"alerted":false,"first_quota_hit_ts":9223372036854775808})",
      "{\"date_ct\":\"\xff\",\"searches\":1,\"results_returned\":2,\"alerted\":false}",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_state_file(text)) << text;
  }
}

TEST(QuotaStateJson, HasTheFiveMembersSorted) {
  EXPECT_EQ(json::compact(to_json({"2024-02-29", 4, 40, std::nullopt, false})),
            R"({"alerted":false,"date_ct":"2024-02-29","first_quota_hit_ts":null,)"
            R"("results_returned":40,"searches":4})");
  EXPECT_EQ(json::compact(to_json({"2024-02-29", 4, 40, 1709200000, true})),
            R"({"alerted":true,"date_ct":"2024-02-29","first_quota_hit_ts":1709200000,)"
            R"("results_returned":40,"searches":4})");
}

}  // namespace
}  // namespace quarnel::quota
