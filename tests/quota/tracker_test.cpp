#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quota/tracker.hpp"
#include "support/process.hpp"

namespace quarnel::quota {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr const char* yesterday_file =
    R"({"date_ct":"2024-02-29","searches":40,"results_returned":400,)"
    R"("first_quota_hit_ts":1709200000,"alerted":true})";

// A tracker on a file in a fresh directory, with a day and a clock the test sets.
class TrackerTest : public ::testing::Test {
 protected:
  QuotaTracker make_tracker() { return make_tracker(file_); }
  QuotaTracker make_tracker(const fs::path& path) {
    return QuotaTracker(
        TrackerEnvironment{path.string(), [this] { return today_; }, [this] { return now_; }});
  }
  std::vector<std::string> directory_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  fs::path file_ = dir_ / "quota.json";
  std::string today_ = "2024-03-01";
  std::int64_t now_ = 1709300000;
};

TEST_F(TrackerTest, FirstSearchWithNoFileStartsTodayAndSaves) {
  auto tracker = make_tracker();
  tracker.record_search(7);
  EXPECT_EQ(read_file(file_), R"({"date_ct":"2024-03-01","searches":1,"results_returned":7,)"
                              R"("first_quota_hit_ts":null,"alerted":false})");
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 1, 7, std::nullopt, false}));
  // The file is replaced whole, readable by the user's other processes, with nothing left over
  // but the lock file that processes sharing the state take turns on.
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(directory_entries(), (std::vector<std::string>{"quota.json", "quota.json.lock"}));
}

TEST_F(TrackerTest, TodaysFileIsContinued) {
  write_file(file_,
             R"({"date_ct":"2024-03-01","searches":4,"results_returned":30,"alerted":false})");
  auto tracker = make_tracker();
  tracker.record_search(5);
  tracker.record_search(0);
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 6, 35, std::nullopt, false}));
  EXPECT_EQ(parse_state_file(read_file(file_)), tracker.quota_snapshot());
}

TEST_F(TrackerTest, YesterdaysFileIsResetByTheFirstOperation) {
  write_file(file_, yesterday_file);
  auto tracker = make_tracker();
  tracker.record_search(2);
  EXPECT_EQ(read_file(file_), R"({"date_ct":"2024-03-01","searches":1,"results_returned":2,)"
                              R"("first_quota_hit_ts":null,"alerted":false})");
}

TEST_F(TrackerTest, ASnapshotAloneRollsTheDayOverAndSaves) {
  write_file(file_, yesterday_file);
  auto tracker = make_tracker();
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 0, 0, std::nullopt, false}));
  EXPECT_EQ(read_file(file_), R"({"date_ct":"2024-03-01","searches":0,"results_returned":0,)"
                              R"("first_quota_hit_ts":null,"alerted":false})");
}

TEST_F(TrackerTest, ASnapshotWithoutRolloverWritesNothing) {
  const std::string today =
      R"({"date_ct":"2024-03-01","searches":4,"results_returned":30,"alerted":false})";
  write_file(file_, today);
  const auto inode = [this] {
    struct stat info {};
    return ::stat(file_.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto before = inode();
  auto tracker = make_tracker();
  EXPECT_EQ(tracker.quota_snapshot().searches, 4u);
  EXPECT_EQ(tracker.quota_snapshot().searches, 4u);
  EXPECT_EQ(inode(), before);  // a rewrite would have renamed a new file into place
  EXPECT_EQ(read_file(file_), today);
}

TEST_F(TrackerTest, EveryUpdateStartsFromWhatOthersWrote) {
  auto tracker = make_tracker();
  tracker.record_search(1);
  write_file(file_, R"({"date_ct":"2024-03-01","searches":90,"results_returned":900,)"
                    R"("first_quota_hit_ts":1709200000,"alerted":true})");
  tracker.record_search(1);
  EXPECT_FALSE(tracker.record_quota_hit());  // another process alerted today already
  EXPECT_EQ(parse_state_file(read_file(file_)),
            (QuotaState{"2024-03-01", 92, 901, 1709200000, true}));
}

// Two trackers on one file stand for two processes: each has its own lock on its state, and
// only the lock file keeps their updates apart.
TEST_F(TrackerTest, TwoTrackersOnOneFileAddUpAndAlertOnce) {
  auto first = make_tracker();
  auto second = make_tracker();
  std::atomic<int> alerts = 0;
  std::vector<std::thread> threads;
  for (auto* tracker : {&first, &second}) {
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([tracker, &alerts] {
        for (int i = 0; i < 25; ++i) {
          tracker->record_search(2);
        }
        alerts += tracker->record_quota_hit() ? 1 : 0;
      });
    }
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(alerts, 1);
  EXPECT_EQ(first.quota_snapshot(), (QuotaState{"2024-03-01", 104, 200, 1709300000, true}));
  EXPECT_EQ(second.quota_snapshot(), first.quota_snapshot());
}

TEST_F(TrackerTest, ALockHeldForeverIsGivenUpOnAndTheUpdateStillCounts) {
  const int holder = ::open((dir_ / "quota.json.lock").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto tracker = make_tracker();
  tracker.record_search(3);
  EXPECT_EQ(parse_state_file(read_file(file_)),
            (QuotaState{"2024-03-01", 1, 3, std::nullopt, false}));
  ::close(holder);
}

TEST_F(TrackerTest, TheDaysQuotaTextIsKeptForThatDayOnly) {
  auto tracker = make_tracker();
  EXPECT_EQ(tracker.quota_error_today(), std::nullopt);
  EXPECT_TRUE(tracker.record_quota_hit());  // a hit without Mouser's words keeps no text
  EXPECT_EQ(tracker.quota_error_today(), std::nullopt);
  EXPECT_FALSE(tracker.record_quota_hit("Mouser API: TooManyRequests"));
  EXPECT_FALSE(tracker.record_quota_hit("Mouser API: later words"));
  EXPECT_EQ(tracker.quota_error_today(), "Mouser API: TooManyRequests");
  EXPECT_EQ(make_tracker().quota_error_today(), "Mouser API: TooManyRequests");
  today_ = "2024-03-02";
  EXPECT_EQ(tracker.quota_error_today(), std::nullopt);
}

TEST_F(TrackerTest, CallStartsArePacedAcrossTrackersWithinTheMinute) {
  std::int64_t now_ms = 1'000'000;
  const auto paced_tracker = [&] {
    return QuotaTracker(TrackerEnvironment{file_.string(), [this] { return today_; },
                                           [this] { return now_; }, [&] { return now_ms; }});
  };
  auto first = paced_tracker();
  auto second = paced_tracker();
  EXPECT_EQ(first.reserve_call_start(3), 0ms);
  now_ms += 10'000;
  EXPECT_EQ(second.reserve_call_start(3), 0ms);
  EXPECT_EQ(first.reserve_call_start(3), 0ms);
  // The fourth waits for the first start to leave the window, and takes no turn meanwhile.
  EXPECT_EQ(second.reserve_call_start(3), 50'000ms);
  EXPECT_EQ(first.reserve_call_start(3), 50'000ms);
  now_ms += 50'000;
  EXPECT_EQ(second.reserve_call_start(3), 0ms);
  EXPECT_EQ(first.reserve_call_start(3), 10'000ms);
}

TEST_F(TrackerTest, TheDayChangingInAProcessStartsAFreshDay) {
  auto tracker = make_tracker();
  ASSERT_TRUE(tracker.record_quota_hit());
  today_ = "2024-03-02";
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-02", 0, 0, std::nullopt, false}));
  EXPECT_TRUE(tracker.record_quota_hit());
}

TEST_F(TrackerTest, OnlyTheFirstQuotaHitOfTheDayAsksForAnAlert) {
  auto tracker = make_tracker();
  tracker.record_search(3);
  EXPECT_TRUE(tracker.record_quota_hit());
  const QuotaState first = tracker.quota_snapshot();
  EXPECT_EQ(first, (QuotaState{"2024-03-01", 2, 3, 1709300000, true}));

  now_ += 600;
  EXPECT_FALSE(tracker.record_quota_hit());
  QuotaState expected = first;
  expected.searches = 3;
  EXPECT_EQ(tracker.quota_snapshot(), expected);
  EXPECT_EQ(parse_state_file(read_file(file_)), expected);
}

TEST_F(TrackerTest, AnAlertedDayFromTheFileAsksForNoSecondAlert) {
  write_file(file_, R"({"date_ct":"2024-03-01","searches":1,"results_returned":0,)"
                    R"("first_quota_hit_ts":null,"alerted":true})");
  auto tracker = make_tracker();
  EXPECT_FALSE(tracker.record_quota_hit());
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 2, 0, 1709300000, true}));
}

TEST_F(TrackerTest, AClockBeforeTheEpochRecordsTimeZero) {
  now_ = -42;
  auto tracker = make_tracker();
  EXPECT_TRUE(tracker.record_quota_hit());
  EXPECT_EQ(tracker.quota_snapshot().first_quota_hit_ts, 0);
}

TEST_F(TrackerTest, CountersStopAtTheirLargestValue) {
  write_file(file_, R"({"date_ct":"2024-03-01","searches":18446744073709551615,)"
                    R"("results_returned":18446744073709551610,"alerted":false})");
  auto tracker = make_tracker();
  tracker.record_search(100);
  EXPECT_EQ(tracker.quota_snapshot().searches, 18446744073709551615u);
  EXPECT_EQ(tracker.quota_snapshot().results_returned, 18446744073709551615u);
}

TEST_F(TrackerTest, MalformedFilesStartFromTheDefaultState) {
  const char* const cases[] = {
      "",
      "not json at all",
      R"({"date_ct":"2024-03-01","searches":"12","results_returned":2,"alerted":false})",
      R"({"date_ct":"2024-03-01","searches":12,"results_returned":2,"alerted":false} trailing)",
      R"({"date_ct":"2024-03-01","searches":12,"alerted":false})",
  };
  for (const char* text : cases) {
    write_file(file_, text);
    auto tracker = make_tracker();
    tracker.record_search(2);
    EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 1, 2, std::nullopt, false}))
        << text;
    EXPECT_EQ(parse_state_file(read_file(file_)), tracker.quota_snapshot()) << text;
  }
}

// Permission bits do not stop root, so these use paths no one can create a file at.
TEST_F(TrackerTest, AnUnwritablePathKeepsTheChangeInMemory) {
  write_file(dir_ / "plain", "a regular file");
  auto tracker = make_tracker(dir_ / "plain" / "quota.json");
  tracker.record_search(4);
  EXPECT_TRUE(tracker.record_quota_hit());
  EXPECT_FALSE(tracker.record_quota_hit());
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 3, 4, 1709300000, true}));
  EXPECT_EQ(read_file(dir_ / "plain"), "a regular file");
}

TEST_F(TrackerTest, APathTakenByADirectoryIsLeftAloneAndNothingIsLeftOver) {
  fs::create_directory(file_);
  write_file(file_ / "inside", "x");
  auto tracker = make_tracker();
  tracker.record_search(4);
  tracker.record_search(1);
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 2, 5, std::nullopt, false}));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(read_file(file_ / "inside"), "x");
  EXPECT_EQ(directory_entries(), (std::vector<std::string>{"quota.json", "quota.json.lock"}));
}

TEST_F(TrackerTest, APlantedSymbolicLinkIsReadButReplacedNotFollowed) {
  const std::string target_text =
      R"({"date_ct":"2024-03-01","searches":5,"results_returned":50,"alerted":false})";
  write_file(dir_ / "target", target_text);
  fs::create_symlink(dir_ / "target", file_);
  auto tracker = make_tracker();
  tracker.record_search(1);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file_)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_EQ(parse_state_file(read_file(file_)),
            (QuotaState{"2024-03-01", 6, 51, std::nullopt, false}));
  EXPECT_EQ(read_file(dir_ / "target"), target_text);
}

TEST_F(TrackerTest, ADanglingLinkToAnUnwrittenPlaceIsReplacedWithoutCreatingItsTarget) {
  fs::create_symlink(dir_ / "elsewhere", file_);
  auto tracker = make_tracker();
  tracker.record_search(1);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(TrackerTest, AFifoAtThePathDoesNotStallLoading) {
  ASSERT_EQ(::mkfifo(file_.c_str(), 0644), 0);
  auto tracker = make_tracker();
  tracker.record_search(1);
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 1, 1, std::nullopt, false}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
}

TEST_F(TrackerTest, ConcurrentOperationsAreSerialised) {
  auto tracker = make_tracker();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&tracker] {
      for (int i = 0; i < 25; ++i) {
        tracker.record_search(2);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(tracker.quota_snapshot(), (QuotaState{"2024-03-01", 100, 200, std::nullopt, false}));
  EXPECT_EQ(parse_state_file(read_file(file_)), tracker.quota_snapshot());
}

}  // namespace
}  // namespace quarnel::quota
