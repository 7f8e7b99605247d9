#include "store/answer_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/keys.hpp"
#include "store/timestamp.hpp"
#include "store/warning_throttle.hpp"
#include "store_fixture.hpp"

namespace quarnel::store {
namespace {

using testing::TempDir;

TEST(AnswerStore, RoundTripsBodiesAndTimesUnderAnyKey) {
  TempDir dir;
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  const std::string large(200'000, 'x');  // spills over many overflow pages
  struct Case {
    std::string key;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"s:STM32F103RBT6:10:false", R"({"components":[],"count":0,"query":"STM32F103RBT6"})"},
      {part_key("511-STM32F103RBT6"), R"({"mouser_pn":"511-STM32F103RBT6"})"},
      {"s:'; DROP TABLE answers; --:5:true", R"({"query":"'; DROP TABLE answers; --"})"},
      {"s:Widerstand ü 10kΩ:3:false", "{\"query\":\"Widerstand ü 10kΩ\"}"},
      {std::string("s:a\0b:1:false", 13), std::string("{\"q\":\"a\0b\"}", 11)},
      {"", ""},
      {"s:large:50:false", large},
  };
  std::int64_t milliseconds = 1'797'445'714'123;
  for (const auto& c : cases) {
    ASSERT_TRUE(store->put(c.key, c.body, at_ms(++milliseconds))) << c.key;
  }
  milliseconds = 1'797'445'714'123;
  for (const auto& c : cases) {
    auto found = store->get(c.key);
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value()) << c.key;
    EXPECT_EQ(**found, (StoredAnswer{c.body, fetch_time_ms(++milliseconds)})) << c.key;
  }
  auto absent = store->get("s:never stored:10:false");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(store->get(std::string("s:a:1:false"))->has_value(), false);  // not a prefix match
}

TEST(AnswerStore, KeepsTheFetchTimeToTheMillisecond) {
  TempDir dir;
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  const auto precise = at_ms(1'797'445'714'999) + std::chrono::microseconds(999);
  ASSERT_TRUE(store->put("k", "{}", precise));
  auto found = store->get("k");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->fetched_at, fetch_time_ms(1'797'445'714'999));
  EXPECT_EQ(iso8601_utc((*found)->fetched_at), "2026-12-16T18:28:34Z");
}

TEST(AnswerStore, PutReplacesEraseRemovesAndStatsCount) {
  TempDir dir;
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put("k", "old", at_ms(1000)));
  ASSERT_TRUE(store->put("k", "new", at_ms(2000)));
  ASSERT_TRUE(store->put("other", "kept", at_ms(3000)));
  EXPECT_EQ(**store->get("k"), (StoredAnswer{"new", fetch_time_ms(2000)}));
  EXPECT_EQ(store->stats()->answers, 2u);

  ASSERT_TRUE(store->erase("k"));
  EXPECT_FALSE(store->get("k")->has_value());
  EXPECT_TRUE(store->erase("k")) << "erasing what is not there is no failure";
  EXPECT_TRUE(store->get("other")->has_value());

  auto stats = store->stats();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->path, (dir / "answers.sqlite3").string());
  EXPECT_EQ(stats->answers, 1u);
  EXPECT_GT(stats->bytes, 0u);
}

TEST(AnswerStore, PutManyStoresAnAnswerWithItsPartsTogether) {
  TempDir dir;
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  std::vector<NewAnswer> answers{{"s:LDO:50:false", R"({"count":50})", at_ms(5000)}};
  for (int i = 0; i < 50; ++i) {
    const std::string body = R"({"mouser_pn":"PN-)" + std::to_string(i) + "\"}";
    answers.push_back({part_key("PN-" + std::to_string(i)), body, at_ms(5000)});
    answers.push_back({part_key("MPN-" + std::to_string(i)), body, at_ms(5000)});
  }
  ASSERT_TRUE(store->put_many(answers));
  EXPECT_EQ(store->stats()->answers, 101u);
  EXPECT_EQ((*store->get(part_key("mpn-49")))->body, R"({"mouser_pn":"PN-49"})");
  EXPECT_TRUE(store->put_many({})) << "nothing to store is no failure";
}

TEST(AnswerStore, AnswersSurviveClosingAndReopening) {
  TempDir dir;
  const StoreOptions options{dir / "state" / "answers.sqlite3"};
  {
    auto store = open_or_fail(options);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("s:kept:10:false", R"({"count":1})", at_ms(1'797'445'714'000)));
  }
  auto store = open_or_fail(options);
  ASSERT_TRUE(store);
  auto found = store->get("s:kept:10:false");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (StoredAnswer{R"({"count":1})", fetch_time_ms(1'797'445'714'000)}));
}

TEST(AnswerStore, AFileOfOursAtAnOlderSchemaVersionIsBroughtUpToDate) {
  TempDir dir;
  const auto path = dir / "answers.sqlite3";
  // Marked as ours at version 0: the first migration lays the tables out.
  ASSERT_EQ(RawConnection(path).exec("PRAGMA application_id = 1364348492"), SQLITE_OK);
  {
    auto store = open_or_fail({path});
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("k", "{}", at_ms(1)));
  }
  RawConnection raw(path);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "PRAGMA user_version", -1, &version, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), 1);
  sqlite3_finalize(version);
}

TEST(AnswerStore, ARowWithATimeOutOfRangeIsAbsentAndDeleted) {
  TempDir dir;
  const auto path = dir / "answers.sqlite3";
  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  for (const char* time : {"-1", "7258118400000", "9223372036854775807"}) {
    ASSERT_TRUE(store->put("k", "{}", at_ms(1000)));
    ASSERT_EQ(RawConnection(path).exec(std::string("UPDATE answers SET fetched_at = ") + time),
              SQLITE_OK);
    auto found = store->get("k");
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(found->has_value()) << time;
    EXPECT_EQ(store->stats()->answers, 0u) << time;
  }
}

TEST(PartKey, TrimsAndLowerCasesSoThatWriterAndReaderAgree) {
  const std::pair<const char*, const char*> cases[] = {
      {"511-STM32F103RBT6", "part:511-stm32f103rbt6"},
      {"  511-STM32F103RBT6\t\n", "part:511-stm32f103rbt6"},
      {"\u00a0STM32F103RBT6\u3000", "part:stm32f103rbt6"},  // no-break and ideographic spaces
      {"ÄBC-ΣΑΣ", "part:äbc-σας"},
      {"A B", "part:a b"},  // inner space stays
      {"", "part:"},
  };
  for (const auto& [number, key] : cases) {
    EXPECT_EQ(part_key(number), key) << number;
  }

  TempDir dir;
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put(part_key(" STM32F103RBT6 "), "{}", at_ms(1)));
  EXPECT_TRUE(store->get(part_key("stm32f103rbt6"))->has_value());
}

TEST(Iso8601Utc, WholeSecondsInUtc) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {1'797'445'714'000, "2026-12-16T18:28:34Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59Z"},
      {7'258'118'399'999, "2199-12-31T23:59:59Z"},
  };
  for (const auto& [milliseconds, text] : cases) {
    EXPECT_EQ(iso8601_utc(at_ms(milliseconds)), text) << milliseconds;
  }
}

TEST(WarningThrottle, LetsOneWarningThroughPerInterval) {
  using std::chrono::minutes;
  WarningThrottle throttle;
  const WarningThrottle::Clock::time_point start{std::chrono::hours(1000)};
  const std::pair<minutes, bool> steps[] = {
      {minutes(0), true},     // the first
      {minutes(1), false},    // repeated within the hour
      {minutes(59), false},   //
      {minutes(60), true},    // an hour after the last one let through
      {minutes(61), false},   //
      {minutes(119), false},  //
      {minutes(200), true},   //
  };
  for (const auto& [offset, allowed] : steps) {
    EXPECT_EQ(throttle.allow(start + offset), allowed) << offset.count() << " min";
  }
}

}  // namespace
}  // namespace quarnel::store
