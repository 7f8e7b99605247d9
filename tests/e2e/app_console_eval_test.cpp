// `quarnel app`: the console buffer and the development-only eval channel.
#include "app_fixture.hpp"
#include "support/eval_id.hpp"

namespace quarnel::testing {
namespace {

TEST_F(AppTest, ConsoleKeepsTheLast500MessagesInOrder) {
  start();
  for (int i = 1; i <= 501; ++i) {
    const auto reply =
        post("/console", json::compact(Json{{"level", "log"}, {"message", std::to_string(i)}}));
    ASSERT_EQ(reply.status, 200);
    ASSERT_EQ(reply.body, R"({"ok":true})");
  }
  const auto reply = get("/console");
  EXPECT_EQ(reply.status, 200);
  expect_json_headers(reply);
  const Json list = body_of(reply)["messages"];
  ASSERT_EQ(list.size(), 500U);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(list[i]["message"], std::to_string(i + 2));
  }
  EXPECT_EQ(get("/console").body, reply.body) << "reading must not change the buffer";
}

TEST_F(AppTest, ConsoleStoresAnyValueAndRefusesBadJson) {
  start();
  post("/console", "");
  post("/console", R"("text")");
  post("/console", R"({"b":[1,2.5,null],"a":true})");
  const auto bad = post("/console", "{not json");
  EXPECT_EQ(bad.status, 400);
  expect_json_headers(bad);
  EXPECT_TRUE(body_of(bad)["error"].get<std::string>().starts_with("parse JSON: ")) << bad.body;
  EXPECT_EQ(get("/console").body, R"({"messages":[null,"text",{"a":true,"b":[1,2.5,null]}]})");

  const auto cleared = request("DELETE", "/console");
  EXPECT_EQ(cleared.status, 200);
  expect_json_headers(cleared);
  EXPECT_EQ(cleared.body, R"({"ok":true})");
  EXPECT_EQ(get("/console").body, R"({"messages":[]})");
}

TEST_F(AppTest, EvalRoutesAreUnknownWhileDevIsOff) {
  start();
  struct Case {
    std::string method;
    std::string target;
    std::string named;
  };
  for (const auto& c : std::vector<Case>{{"POST", "/eval", "POST /eval"},
                                         {"GET", "/eval/pending", "GET /eval/pending"},
                                         {"GET", "/eval/ev1?x", "GET /eval/ev1"},
                                         {"POST", "/eval/ev1/result", "POST /eval/ev1/result"}}) {
    const auto reply = request(c.method, c.target, R"({"code":"1","result":1})");
    EXPECT_EQ(reply.status, 404) << c.target;
    EXPECT_EQ(body_of(reply), Json({{"error", "unknown endpoint: " + c.named}}));
  }
  EXPECT_EQ(body_of(get("/state"))["dev"], false);
}

class EvalTest : public AppTest {
 protected:
  std::string submit(const std::string& code) {
    const auto reply = post("/eval", json::compact(Json{{"code", code}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    expect_json_headers(reply);
    const Json body = body_of(reply);
    EXPECT_EQ(body.size(), 1U);
    return body.value("id", "");
  }
};

TEST_F(EvalTest, SnippetGoesOutOnceAndItsResultComesBack) {
  start({"--no-tab", "--dev"});
  EXPECT_EQ(body_of(get("/state"))["dev"], true);

  const std::string id = submit("document.title");
  EXPECT_TRUE(testing::is_eval_id(id)) << id;

  auto pending = get("/eval/pending");
  EXPECT_EQ(pending.status, 200);
  EXPECT_EQ(body_of(pending), Json({{"code", "document.title"}, {"id", id}}));
  EXPECT_EQ(get("/eval/pending").body, "{}");
  EXPECT_EQ(get("/eval/" + id).body, R"({"done":false})");

  const auto posted = post("/eval/" + id + "/result", R"({"result":{"title":"Mouser Search"}})");
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, R"({"ok":true})");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(get("/eval/" + id).body, R"({"done":true,"result":{"title":"Mouser Search"}})");
  }

  // A newer result for the same id replaces the earlier one.
  post("/eval/" + id + "/result", R"({"result":[1,2]})");
  EXPECT_EQ(get("/eval/" + id).body, R"({"done":true,"result":[1,2]})");
}

TEST_F(EvalTest, OneSlotOnlyTheLatestSnippetRuns) {
  start({"--no-tab", "--dev"});
  const std::string first = submit("first()");
  std::string second = submit("second()");
  while (second == first) {  // ids are only as fine as the clock
    second = submit("second()");
  }
  EXPECT_EQ(body_of(get("/eval/pending")), Json({{"code", "second()"}, {"id", second}}));
  EXPECT_EQ(get("/eval/pending").body, "{}");
  EXPECT_EQ(get("/eval/" + first).body, R"({"done":false})");
}

TEST_F(EvalTest, CodeRules) {
  start({"--no-tab", "--dev"});
  EXPECT_FALSE(submit("   ").empty()) << "white space counts as code";
  for (const char* body : {"", "{}", R"({"code":""})", R"({"code":5})", R"(["x"])"}) {
    const auto reply = post("/eval", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"code is required"})");
  }
  const auto bad = post("/eval", "{");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(body_of(bad)["error"].get<std::string>().starts_with("parse JSON: "));
}

// Bodies nested a hundred times deeper than any document the app reads: every route that reads
// JSON refuses them with 400 before they are built, keeps nothing of them, and the process goes
// on serving.
TEST_F(EvalTest, DeeplyNestedJsonIs400AndTheAppGoesOn) {
  start({"--no-tab", "--dev"});
  const std::size_t levels = 100'000;
  std::string objects;
  for (std::size_t i = 0; i < levels; ++i) {
    objects += R"({"a":)";
  }
  objects += "1" + std::string(levels, '}');
  const std::string arrays = std::string(levels, '[') + std::string(levels, ']');
  struct Case {
    const char* target;
    const std::string& body;
  };
  const Case cases[] = {{"/search", arrays},   {"/part", arrays}, {"/console", arrays},
                        {"/console", objects}, {"/eval", arrays}, {"/eval/ev1/result", arrays}};
  for (const auto& c : cases) {
    const auto reply = post(c.target, c.body);
    EXPECT_EQ(reply.status, 400) << c.target;
    EXPECT_EQ(body_of(reply), Json({{"error", "parse JSON: JSON nested deeper than 1000 levels"}}))
        << c.target;
  }
  EXPECT_EQ(get("/console").body, R"({"messages":[]})");
  EXPECT_EQ(get("/eval/pending").body, "{}");
  EXPECT_EQ(get("/eval/ev1").body, R"({"done":false})");
  EXPECT_EQ(body_of(get("/state"))["last_query"], nullptr);
  EXPECT_TRUE(backend_bodies().empty());
}

TEST_F(EvalTest, ResultsForAnyIdAndWithoutAResultMember) {
  start({"--no-tab"}, {{"QUARNEL_DEV", "true"}});
  EXPECT_EQ(body_of(get("/state"))["dev"], true);

  EXPECT_EQ(post("/eval/never-issued/result", R"({"other":1})").status, 200);
  EXPECT_EQ(get("/eval/never-issued").body, R"({"done":true,"result":null})");

  // A result belongs to its own id only.
  EXPECT_EQ(post("/eval/abc/result", R"({"result":"x"})").status, 200);
  EXPECT_EQ(get("/eval/abc").body, R"({"done":true,"result":"x"})");
  for (const char* other : {"/eval/ab", "/eval/abcd", "/eval/ABC"}) {
    EXPECT_EQ(get(other).body, R"({"done":false})") << other;
  }

  const auto bad = post("/eval/abc/result", "nope");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(body_of(bad)["error"].get<std::string>().starts_with("parse JSON: "));
  EXPECT_EQ(get("/eval/abc").body, R"({"done":true,"result":"x"})");
}

}  // namespace
}  // namespace quarnel::testing
