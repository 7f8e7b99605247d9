// The quota state file under adverse conditions: a path that cannot be written (a file for its
// directory, a directory at the path, an unwritable directory), a symbolic link planted at the
// path, and two processes writing it at once. Searches never fail because of the file, the
// figures live on in memory, and nothing but the file itself is ever written.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "faults_fixture.hpp"

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;

class QuotaFileTest : public FaultTest {
 protected:
  // Two successful searches through the service, each counted by the tracker.
  void search_twice() {
    EXPECT_EQ(get("/search?keyword=resistor").status, 200);
    EXPECT_EQ(get("/search?keyword=capacitor").status, 200);
  }

  // The service counts in memory what it cannot write: its health report shows the figures.
  void expect_counted_searches(int searches) {
    const Json health = body_of(get("/health"));
    EXPECT_EQ(health["quota"]["searches"], searches) << health;
  }
};

// Makes a directory unwritable even for root (immutable) or, for other users, by its mode.
class UnwritableDirectory {
 public:
  explicit UnwritableDirectory(const fs::path& path) : path_(path) {
    fs::create_directory(path_);
    if (::geteuid() != 0) {
      fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
      done_ = true;
      return;
    }
    const auto run = run_program({"chattr", "+i", path_.string()});
    done_ = run.exit_status == 0;
    reason_ = run.err;
  }
  ~UnwritableDirectory() {
    if (::geteuid() == 0) {
      run_program({"chattr", "-i", path_.string()});
    }
  }
  UnwritableDirectory(const UnwritableDirectory&) = delete;
  UnwritableDirectory& operator=(const UnwritableDirectory&) = delete;
  bool done() const { return done_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path path_;
  bool done_ = false;
  std::string reason_;
};

// Every name under `root` with its content ("<directory>" for a directory), to show that nothing
// was written, removed or replaced.
// Everything under a directory, but for what is kept beside a state file wherever that can be
// done: the lock file the processes sharing it take turns on, and their ledger of calls.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".lock" || entry.path().extension() == ".calls") {
      continue;
    }
    found[fs::relative(entry.path(), root).string()] =
        entry.is_directory() ? "<directory>" : read_file(entry.path());
  }
  return found;
}

// Something at the quota file's path, or above it, that keeps the file from being written:
// searches never fail because of it, the service counts them in memory, and the obstacle is left
// exactly as it was.
TEST_F(QuotaFileTest, ObstaclesAtThePathAreLeftAlone) {
  struct Obstacle {
    const char* name;
    std::string quota_path;  // under the row's own directory
    std::function<void(const fs::path&)> plant;
  };
  std::unique_ptr<UnwritableDirectory> locked;
  const Obstacle obstacles[] = {
      {"the parent is a regular file", "blocker/quota.json",
       [](const fs::path& root) { write_file(root / "blocker", "not a directory\n"); }},
      {"a directory holds the path", "quota.json",
       [](const fs::path& root) {
         fs::create_directory(root / "quota.json");
         write_file(root / "quota.json" / "inside", "kept");
       }},
      {"the directory is not writable", "locked/quota.json",
       [&](const fs::path& root) {
         write_file(root / "beside", "kept");
         locked = std::make_unique<UnwritableDirectory>(root / "locked");
       }},
  };
  std::vector<std::string> not_planted;
  for (const auto& obstacle : obstacles) {
    SCOPED_TRACE(obstacle.name);
    const TempDir root;
    obstacle.plant(root.path());
    if (locked && !locked->done()) {
      not_planted.push_back(std::string(obstacle.name) + " (" + locked->reason() + ")");
      continue;
    }
    const auto before = tree(root.path());
    serve({{"QUARNEL_QUOTA_FILE", (root / obstacle.quota_path).string()}});
    search_twice();
    expect_counted_searches(2);
    EXPECT_EQ(tree(root.path()), before);
    EXPECT_EQ(service->err(), "");
    service.reset();
    locked.reset();
  }
  if (!not_planted.empty()) {
    GTEST_SKIP() << "root ignores permission bits and `chattr +i` does not work here, so one "
                    "obstacle was not tried: "
                 << not_planted.front();
  }
}

TEST_F(QuotaFileTest, SymbolicLinkIsReplacedAndItsTargetLeftAlone) {
  QUARNEL_NEEDS_OWN_NETWORK();
  TempDir elsewhere;
  const std::string precious = R"({"date_ct":"2001-01-01","searches":7})";
  write_file(elsewhere / "target.json", precious);
  fs::create_symlink(elsewhere / "target.json", dir / "quota.json");
  fs::create_symlink(elsewhere / "missing.json", dir / "dangling.json");

  serve();
  search_twice();
  EXPECT_FALSE(fs::is_symlink(dir / "quota.json"));
  EXPECT_TRUE(fs::is_regular_file(dir / "quota.json"));
  EXPECT_EQ(quota()["searches"], 2);
  EXPECT_EQ(read_file(elsewhere / "target.json"), precious);
  EXPECT_EQ(listing(elsewhere.path()), std::set<std::string>{"target.json"});

  // A link to nowhere: writing through it would create its target.
  const auto run =
      direct({"search", "resistor"}, {{"QUARNEL_QUOTA_FILE", (dir / "dangling.json").string()}});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(200, answer);
  });
  const auto hit =
      direct({"search", "resistor"}, {{"QUARNEL_QUOTA_FILE", (dir / "dangling.json").string()}});
  EXPECT_EQ(hit.exit_status, 1);
  EXPECT_FALSE(fs::is_symlink(dir / "dangling.json"));
  EXPECT_NE(read_file(dir / "dangling.json").find(R"("alerted":true)"), std::string::npos);
  EXPECT_EQ(listing(elsewhere.path()), std::set<std::string>{"target.json"});
  // Beside each state file only its lock and, for direct mode's pacing, its ledger.
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"dangling.json", "dangling.json.calls", "dangling.json.lock",
                                   "quota.json", "quota.json.calls", "quota.json.lock"}));
}

// The file as written: one compact record with its members in declared order.
bool is_whole_record(const std::string& text) {
  const auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object() || parsed->size() != 5) {
    return false;
  }
  std::size_t at = 0;
  for (const char* name : {"{\"date_ct\":\"", ",\"searches\":", ",\"results_returned\":",
                           ",\"first_quota_hit_ts\":", ",\"alerted\":"}) {
    at = text.find(name, at);
    if (at == std::string::npos) {
      return false;
    }
  }
  return text.ends_with("}") && (*parsed)["searches"].is_number_unsigned();
}

TEST_F(QuotaFileTest, TwoProcessesCountingAtOnceLoseNothingAndNeverLeaveHalfAFile) {
  QUARNEL_NEEDS_OWN_NETWORK();
  constexpr int rounds = 30;
  // Sixty calls in well under a minute: the pacing is opened up for the test.
  const EnvList unpaced{{"MOUSER_RATE_PER_MINUTE", "1000"}};
  serve(unpaced);

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::vector<std::string> broken;
  std::thread reader([&] {
    while (writing) {
      const std::string text = read_file(quota_file());
      if (!text.empty()) {
        ++reads;
        if (!is_whole_record(text) && broken.size() < 5) {
          broken.push_back(text);
        }
      }
    }
  });
  int served = 0;
  std::thread through_service([&] {
    for (int i = 0; i < rounds; ++i) {
      try {
        served += get("/search?keyword=served" + std::to_string(i)).status == 200 ? 1 : 0;
      } catch (const std::exception&) {
      }
    }
  });
  int direct_runs = 0;
  for (int i = 0; i < rounds; ++i) {
    direct_runs += direct({"search", "direct" + std::to_string(i)}, unpaced).exit_status == 0;
  }
  through_service.join();
  writing = false;
  reader.join();

  EXPECT_EQ(served, rounds);
  EXPECT_EQ(direct_runs, rounds);
  EXPECT_GT(reads.load(), 0);
  EXPECT_TRUE(broken.empty()) << "first broken read: " << broken.front();
  EXPECT_TRUE(is_whole_record(read_file(quota_file()))) << read_file(quota_file());
  // Every call of both processes is in the file: each update reads what the other wrote.
  EXPECT_EQ(quota()["searches"], 2 * rounds);
  EXPECT_EQ(quota()["results_returned"], 3 * 2 * rounds);
  EXPECT_EQ(mouser.request_count(), 2U * rounds);
  EXPECT_EQ(listing(dir.path()),
            (std::set<std::string>{"quota.json", "quota.json.calls", "quota.json.lock"}));
}

TEST_F(QuotaFileTest, ADayAlertedByOneProcessIsNeverAlertedAgainByAnother) {
  mouser.respond([answer = mouser_fixture("mouser-quota-exhausted.json")](const http::Request&) {
    return json_reply(200, answer);
  });
  const EnvList with_webhook{{"ORBAL_ALERT_WEBHOOK", webhook.url()}};
  serve(with_webhook);
  EXPECT_EQ(body_of(get("/health"))["quota"]["alerted"], false);  // the service has read the file

  const auto run = direct({"search", "resistor"}, with_webhook);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(webhook.request_count(), 1U);

  // The service learns of the day's quota answer from the shared state: no call, no alert.
  EXPECT_EQ(get("/search?keyword=capacitor").body, error_body("Mouser API: TooManyRequests"));
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(webhook.request_count(), 1U);
  EXPECT_EQ(quota()["searches"], 1);
}

}  // namespace
}  // namespace quarnel::testing
