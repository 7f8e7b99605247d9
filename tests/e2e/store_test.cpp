// The answer store seen from outside: `serve` and the direct-mode commands keep Mouser's
// answers in one SQLite file, answer from it across restarts while an answer is fresh, and
// stand a kept answer in, marked stale, when Mouser cannot answer.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "faults_fixture.hpp"
#include "mouser/answer_keys.hpp"
#include "store/answer_store.hpp"
#include "store/timestamp.hpp"

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using namespace std::chrono_literals;

const std::string abc_key = mouser::search_key("abc", 10, mouser::InStockOnly::no);

class StoreTest : public FaultTest {
 protected:
  fs::path store_path() const { return dir / "state" / "answers.sqlite3"; }

  EnvList with_store(EnvList env = {}) const {
    add_default(env, "QUARNEL_STORE", store_path().string());
    return env;
  }

  // The record of "abc" as the service answers it, from a service that kept it just now.
  std::string kept_abc_answer() {
    serve(with_store());
    const auto reply = get("/search?keyword=abc");
    EXPECT_EQ(reply.status, 200) << reply.body;
    wait_until_kept(7);
    service.reset();
    return reply.body;
  }

  // The answer is written after the reply has gone: waits until the store holds `answers`.
  void wait_until_kept(int answers) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const Json figures = store_figures();
      if (figures.is_object() && figures.value("answers", 0) >= answers) {
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the store never held " << answers << " answers";
  }

  // Writes `body` under `key` as fetched `age` ago; the time it was written with.
  system_clock::time_point keep_aged(const std::string& key, const std::string& body,
                                     std::chrono::seconds age) {
    auto store = store::AnswerStore::open({store_path()});
    EXPECT_TRUE(store) << store.error();
    const auto fetched_at = std::chrono::floor<std::chrono::seconds>(system_clock::now() - age);
    EXPECT_TRUE((*store)->put(key, body, fetched_at));
    return fetched_at;
  }

  Json store_figures() { return body_of(get("/health"))["store"]; }
};

// The record with the member a stale answer carries.
Json marked_stale(const std::string& body, system_clock::time_point fetched_at,
                  const std::string& reason) {
  Json record = json::parse(body).value_or(Json());
  record["stale"] = Json{{"fetched_at", store::iso8601_utc(fetched_at)}, {"reason", reason}};
  return record;
}

TEST_F(StoreTest, AFreshAnswerOutlivesARestartAndSparesTheMouserCall) {
  const std::string answer = kept_abc_answer();
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(fs::status(store_path().parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  serve(with_store());
  const auto again = get("/search?keyword=abc");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, answer);
  EXPECT_FALSE(again.has_header("Age")) << "a fresh answer is not marked";
  EXPECT_EQ(mouser.request_count(), 1U) << "the search came from the store";
  // A part the search brought is looked up without a call of its own, as an exact match.
  const auto part = body_of(post("/", R"({"action":"part","partNumber":"595-tlv9062idr"})"));
  EXPECT_EQ(part.value("exact_match", false), true) << part;
  ASSERT_EQ(part["components"].size(), 1U) << part;
  EXPECT_EQ(part["components"][0]["mouser_pn"], "595-TLV9062IDR");
  EXPECT_EQ(part.count("stale"), 0U);
  EXPECT_EQ(mouser.request_count(), 1U) << "so did the part";

  Json figures = store_figures();
  EXPECT_EQ(figures["path"], store_path().string());
  EXPECT_EQ(figures["answers"], 7) << "the search and its three parts by two numbers each";
  EXPECT_GT(figures["bytes"].get<int>(), 0);
  EXPECT_EQ(figures["stale_served_today"], 0);
}

TEST_F(StoreTest, AnAnswerOlderThanTenMinutesAsksMouserAgain) {
  const std::string answer = kept_abc_answer();
  keep_aged(abc_key, answer, 11min);
  serve(with_store());
  const auto again = get("/search?keyword=abc");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, answer);
  EXPECT_EQ(mouser.request_count(), 2U);
}

struct FailureClass {
  std::string name;
  std::function<EnvList(StoreTest&)> env;   // what makes Mouser fail, or the service refuse
  std::function<void(FakeServer&)> mouser;  // how the fake Mouser answers, when it is asked
  bool spend_first = false;  // a first search, answered, uses up what the limit allows
  int status = 400;          // of the same search without a kept answer
};

TEST_F(StoreTest, AKeptAnswerStandsInWhenMouserCannotAnswer) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string answer = kept_abc_answer();
  const ClosedPort closed;
  const auto answering = [](int status, std::string body) {
    return [status, body](FakeServer& fake) {
      fake.respond(
          [=](const http::Request&) { return json_reply(static_cast<unsigned>(status), body); });
    };
  };
  const auto keyword_answer = answering(200, mouser_fixture("mouser-keyword-answer.json"));
  const std::vector<FailureClass> classes = {
      {"transport failure",
       [&](StoreTest&) {
         return EnvList{{"QUARNEL_MOUSER_BASE_URL", closed.url()}};
       },
       keyword_answer},
      {"HTTP error", [](StoreTest&) { return EnvList{}; },
       answering(503, R"({"Message":"Service Unavailable"})")},
      {"Mouser error", [](StoreTest&) { return EnvList{}; },
       answering(200, R"({"Errors":[{"Id":0,"Code":"Invalid","Message":"Keyword is invalid."}],)"
                      R"("SearchResults":null})")},
      {"quota exhausted", [](StoreTest&) { return EnvList{}; },
       answering(200, mouser_fixture("mouser-quota-exhausted.json"))},
      {"daily guard",
       [](StoreTest&) {
         return EnvList{{"MOUSER_DAILY_LIMIT", "1"}};
       },
       keyword_answer, true},
      {"client's daily share",
       [](StoreTest&) {
         return EnvList{{"QUARNEL_CLIENT_CALLS_PER_DAY", "1"}};
       },
       keyword_answer, true, 429},
  };
  int served_stale = 0;
  for (std::size_t index = 0; index < classes.size(); ++index) {
    const auto& failure = classes[index];
    SCOPED_TRACE(failure.name);
    const auto fetched_at = keep_aged(abc_key, answer, 1h);
    failure.mouser(mouser);
    EnvList env = failure.env(*this);
    env.emplace_back("QUARNEL_QUOTA_FILE", (dir / ("quota-" + std::to_string(index))).string());
    serve(with_store(env));
    if (failure.spend_first) {
      // A keyword of its own: an earlier case's answer would come from the store, uncalled.
      ASSERT_EQ(get("/search?keyword=first-" + std::to_string(index)).status, 200);
    }

    const auto stale = get("/search?keyword=abc");
    ASSERT_EQ(stale.status, 200) << stale.body;
    const Json record = body_of(stale);
    const std::string reason = record.value("stale", Json::object()).value("reason", "");
    // The same failure without a kept answer is the error it replaces.
    const auto unkept = get("/search?keyword=never-kept");
    EXPECT_EQ(unkept.status, failure.status);
    EXPECT_EQ(unkept.body, error_body(reason));
    EXPECT_EQ(record, marked_stale(answer, fetched_at, reason));
    const auto age = std::stoi(stale.header("Age"));
    EXPECT_GE(age, 3600);
    EXPECT_LT(age, 3660);
    EXPECT_EQ(store_figures()["stale_served_today"], 1) << "a new service counts from nought";
    ++served_stale;
    service.reset();
  }
  EXPECT_EQ(served_stale, std::ssize(classes));
}

TEST_F(StoreTest, AMissWaitingPastTheRateLimitGetsTheKeptAnswer) {
  const std::string answer = kept_abc_answer();
  const auto fetched_at = keep_aged(abc_key, answer, 2h);
  serve(with_store({{"MOUSER_RATE_PER_MINUTE", "1"}}));
  ASSERT_EQ(get("/search?keyword=first").status, 200);
  const auto stale = get("/search?keyword=abc");
  ASSERT_EQ(stale.status, 200) << stale.body;
  const Json record = body_of(stale);
  const std::string reason = record.value("stale", Json::object()).value("reason", "");
  EXPECT_TRUE(reason.starts_with("Mouser rate limit: 1 calls a minute; retry in ")) << reason;
  EXPECT_EQ(record, marked_stale(answer, fetched_at, reason));
  EXPECT_EQ(mouser.request_count(), 2U);
}

TEST_F(StoreTest, AnAnswerPastTheMaximumAgeIsNotShownAndStaysKept) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string answer = kept_abc_answer();
  const ClosedPort closed;
  keep_aged(abc_key, answer, 1h);
  const EnvList mouser_down{{"QUARNEL_MOUSER_BASE_URL", closed.url()}};

  EnvList strict = mouser_down;
  strict.emplace_back("QUARNEL_STALE_MAX_AGE", "30m");
  serve(with_store(strict));
  const auto refused = get("/search?keyword=abc");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(body_of(refused).value("error", "").starts_with("Mouser transport error: "))
      << refused.body;
  EXPECT_FALSE(refused.has_header("Age"));
  EXPECT_EQ(store_figures()["stale_served_today"], 0);
  service.reset();

  EnvList lenient = mouser_down;
  lenient.emplace_back("QUARNEL_STALE_MAX_AGE", "2h");
  serve(with_store(lenient));
  EXPECT_EQ(get("/search?keyword=abc").status, 200) << "the answer was kept all along";
}

TEST_F(StoreTest, NoneTurnsTheStoreOff) {
  const fs::path given = dir / "given.sqlite3";
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"the variable", "none"}, {"the option over the variable", given.string()}}) {
    SCOPED_TRACE(name);
    const bool by_option = value != "none";
    auto started = start_on_free_port(
        [&](unsigned short free) {
          std::vector<std::string> args{"serve", "--port", std::to_string(free)};
          if (by_option) {
            args.insert(args.end(), {"--store", "none"});
          }
          return Launch{args,
                        {{"QUARNEL_MOUSER_BASE_URL", mouser.url()},
                         {"QUARNEL_QUOTA_FILE", quota_file()},
                         {"MOUSER_API_KEY", "test-key"},
                         {"QUARNEL_STORE", value}}};
        },
        "POST /");
    port = started.port;
    service = std::move(started.process);
    EXPECT_EQ(get("/search?keyword=abc").status, 200);
    EXPECT_EQ(get("/search?keyword=abc").status, 200);
    EXPECT_TRUE(body_of(get("/health"))["store"].is_null());
    service.reset();
  }
  EXPECT_FALSE(fs::exists(given));
}

TEST_F(StoreTest, AnUnusableFileIsLeftAloneAndTheServiceRunsWithoutIt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a corrupt file",
       [](const fs::path& path) {
         fs::create_directories(path.parent_path());
         write_file(path, "SQLite format 3" + std::string(200, '\x7f'));
       }},
      {"a foreign file",
       [](const fs::path& path) {
         fs::create_directories(path.parent_path());
         write_file(path, "part,qty\nR1,4\n");
       }},
      {"a directory in its place", [](const fs::path& path) { fs::create_directories(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(store_path().parent_path());
    c.make(store_path());
    const auto before = fs::is_regular_file(store_path()) ? read_file(store_path()) : "";
    serve(with_store());
    EXPECT_EQ(get("/search?keyword=abc").status, 200);
    EXPECT_TRUE(body_of(get("/health"))["store"].is_null());
    const std::string warning =
        "WARN: The answer store " + store_path().string() + " cannot be used: ";
    const std::string err = service->err();
    EXPECT_TRUE(err.starts_with(warning)) << err;
    EXPECT_TRUE(err.ends_with(" Going on without it.\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    service.reset();
    if (fs::is_regular_file(store_path())) {
      EXPECT_EQ(read_file(store_path()), before) << "left untouched";
    }
  }
}

// Standard error as lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST_F(StoreTest, OneShotCommandsWarnOfAStaleAnswerDirectAndThroughTheService) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string answer = kept_abc_answer();
  const auto fetched_at = keep_aged(abc_key, answer, 1h);
  const ClosedPort closed;
  const EnvList mouser_down{{"QUARNEL_MOUSER_BASE_URL", closed.url()}};

  const auto direct_run = direct({"search", "abc"}, with_store(mouser_down));
  ASSERT_EQ(direct_run.exit_status, 0) << direct_run.err;
  const Json record = json::parse(direct_run.out).value_or(Json());
  const std::string reason = record.value("stale", Json::object()).value("reason", "");
  EXPECT_TRUE(reason.starts_with("Mouser transport error: ")) << reason;
  EXPECT_EQ(record, marked_stale(answer, fetched_at, reason));
  const std::string warning =
      "WARN: answer from " + store::iso8601_utc(fetched_at) + "; Mouser unavailable: " + reason;
  auto lines = lines_of(direct_run.err);
  ASSERT_EQ(lines.size(), 3U) << direct_run.err;
  EXPECT_EQ(lines[0] + "\n", direct_search_warning);
  EXPECT_EQ(lines[1], warning);
  EXPECT_TRUE(lines[2].starts_with("OK: ")) << lines[2];

  serve(with_store(mouser_down));
  const auto through =
      run_quarnel({"search", "abc", "--api", "http://127.0.0.1:" + std::to_string(port)});
  ASSERT_EQ(through.exit_status, 0) << through.err;
  EXPECT_EQ(json::parse(through.out).value_or(Json()), record);
  lines = lines_of(through.err);
  ASSERT_EQ(lines.size(), 2U) << through.err;
  EXPECT_EQ(lines[0], warning);
  EXPECT_TRUE(lines[1].starts_with("OK: ")) << lines[1];
}

TEST_F(StoreTest, TheServiceAndDirectCommandsWriteOneFileAtOnce) {
  QUARNEL_NEEDS_OWN_NETWORK();
  serve(with_store());
  std::vector<std::future<RunResult>> direct_runs;
  std::vector<std::future<RawReply>> service_replies;
  for (int n = 0; n < 4; ++n) {
    direct_runs.push_back(std::async(std::launch::async, [this, n] {
      return direct({"search", "direct-" + std::to_string(n)}, with_store());
    }));
    service_replies.push_back(std::async(std::launch::async, [this, n] {
      return get("/search?keyword=served-" + std::to_string(n));
    }));
  }
  for (auto& run : direct_runs) {
    const auto result = run.get();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("WARN: The answer store"), std::string::npos) << result.err;
  }
  for (auto& reply : service_replies) {
    EXPECT_EQ(reply.get().status, 200);
  }
  service.reset();

  mouser.clear_requests();
  serve(with_store());
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(get("/search?keyword=direct-" + std::to_string(n)).status, 200);
    EXPECT_EQ(get("/search?keyword=served-" + std::to_string(n)).status, 200);
  }
  EXPECT_EQ(mouser.request_count(), 0U) << "every answer was kept, by whichever process";
  EXPECT_EQ(service->err(), "");
}

// A process of root's that may not override file permissions, so that a read-only file is one.
std::vector<std::string> without_file_privileges(std::vector<std::string> args) {
  if (::geteuid() != 0) {
    args.insert(args.begin(), QUARNEL_EXECUTABLE);
    return args;
  }
  args.insert(args.begin(), {"setpriv", "--bounding-set", "-dac_override,-dac_read_search,-fowner",
                             "--", QUARNEL_EXECUTABLE});
  return args;
}

TEST_F(StoreTest, AReadOnlyFileStillAnswersAndWarnsOfTheWrite) {
  QUARNEL_NEEDS_OWN_NETWORK();
  const std::string answer = kept_abc_answer();
  const auto before = read_file(store_path());
  fs::permissions(store_path(), fs::perms::owner_read);

  EnvList env = with_store();
  complete(env);
  const auto fresh = run_program(without_file_privileges({"search", "abc"}), env);
  ASSERT_EQ(fresh.exit_status, 0) << fresh.err;
  EXPECT_EQ(json::parse(fresh.out).value_or(Json()), json::parse(answer).value_or(Json()));
  EXPECT_EQ(mouser.request_count(), 1U) << "read from the store";

  const auto other = run_program(without_file_privileges({"search", "other"}), env);
  ASSERT_EQ(other.exit_status, 0) << other.err;
  EXPECT_EQ(mouser.request_count(), 2U);
  const std::string warning = "WARN: The answer store " + store_path().string() +
                              " could not be written: attempt to write a readonly database. The "
                              "answer went out all the same.";
  const auto lines = lines_of(other.err);
  ASSERT_EQ(lines.size(), 3U) << other.err;
  EXPECT_EQ(lines[1], warning);
  EXPECT_TRUE(lines[2].starts_with("OK: ")) << lines[2];
  EXPECT_EQ(read_file(store_path()), before);
}

}  // namespace
}  // namespace quarnel::testing
