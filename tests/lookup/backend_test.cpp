#include "lookup/backend.hpp"

#include <gtest/gtest.h>

#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::lookup {
namespace {

using testing::FakeServer;
using testing::json_reply;

TEST(ResolveBackend, GivenApiIsUsedWithoutAnyRequest) {
  FakeServer backend;
  const std::string api = backend.url() + "/not/checked/";
  EXPECT_EQ(resolve_backend(api, backend.url()), api);
  EXPECT_EQ(resolve_backend(std::string("http://nowhere.invalid"), backend.url()),
            "http://nowhere.invalid");
  EXPECT_EQ(backend.request_count(), 0U);
}

TEST(ResolveBackend, EmptyOrAbsentApiProbesTheDefaultHealth) {
  FakeServer backend([](const http::Request&) { return json_reply(200, "not even JSON"); });
  for (const auto& api : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_EQ(resolve_backend(api, backend.url()), backend.url());
  }
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/health");
}

TEST(ResolveBackend, ErrorStatusOrNoAnswerMeansDirectMode) {
  for (const unsigned status : {400U, 404U, 500U, 503U}) {
    FakeServer backend([status](const http::Request&) { return json_reply(status, "{}"); });
    EXPECT_EQ(resolve_backend(std::nullopt, backend.url()), std::nullopt) << status;
  }
  const testing::ClosedPort closed;
  EXPECT_EQ(resolve_backend(std::nullopt, closed.url()), std::nullopt);
}

TEST(BackendPost, SendsCompactSortedJsonToTheRoot) {
  FakeServer backend([](const http::Request&) { return json_reply(200, R"({"count": 1})"); });
  const Json body = {{"keyword", "STM32F103RBT6"},
                     {"limit", 10},
                     {"action", "search"},
                     {"inStockOnly", false},
                     {"nested", {{"z", 1}, {"a", 2}}}};
  const auto reply = backend_post(backend.url(), body);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json({{"count", 1}}));

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/");
  ASSERT_NE(requests[0].header("Content-Type"), nullptr);
  EXPECT_EQ(*requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"action":"search","inStockOnly":false,"keyword":"STM32F103RBT6","limit":10,)"
            R"("nested":{"a":2,"z":1}})");
}

TEST(BackendPost, SlashIsAddedOnlyWhenMissing) {
  FakeServer backend;
  ASSERT_TRUE(backend_post(backend.url() + "/prefix", Json::object()));
  ASSERT_TRUE(backend_post(backend.url() + "/prefix/", Json::object()));
  ASSERT_TRUE(backend_post(backend.url() + "/", Json::object()));
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].target, "/prefix/");
  EXPECT_EQ(requests[1].target, "/prefix/");
  EXPECT_EQ(requests[2].target, "/");
}

TEST(BackendPost, ErrorStatusWithJsonIsAnAnswer) {
  FakeServer backend(
      [](const http::Request&) { return json_reply(400, R"({"error":"keyword is required"})"); });
  const auto reply = backend_post(backend.url(), Json{{"action", "search"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json({{"error", "keyword is required"}}));
}

TEST(BackendPost, NonJsonBodyIsAParseFailure) {
  FakeServer backend([](const http::Request&) {
    http::Reply reply;
    reply.headers.push_back({"Content-Type", "text/html"});
    reply.body = "<html><body>Bad gateway</body></html>";
    return reply;
  });
  const auto reply = backend_post(backend.url(), Json::object());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("backend JSON parse failed: Failed to read JSON: "))
      << reply.error();
  EXPECT_NE(reply.error().find("line 1"), std::string::npos) << reply.error();
}

TEST(BackendPost, NoAnswerIsATransportFailure) {
  const testing::ClosedPort closed;
  const auto reply = backend_post(closed.url(), Json::object());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("backend POST failed: ")) << reply.error();
  EXPECT_GT(reply.error().size(), std::string("backend POST failed: ").size());
}

TEST(BackendGet, FetchesExactlyTheUrlAndParsesAnyStatus) {
  FakeServer backend([](const http::Request&) {
    return json_reply(500, R"({"ok":false,"error":"MOUSER_API_KEY not set"})");
  });
  const auto reply = backend_get(backend.url() + "//health?live=true");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json({{"ok", false}, {"error", "MOUSER_API_KEY not set"}}));
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "//health?live=true");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("Content-Type"), nullptr);
}

TEST(BackendGet, FailureTexts) {
  const testing::ClosedPort closed;
  const auto down = backend_get(closed.url() + "/health");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("backend GET failed: ")) << down.error();

  FakeServer backend([](const http::Request&) { return json_reply(200, ""); });
  const auto empty = backend_get(backend.url() + "/health");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("backend JSON parse failed: Failed to read JSON: "))
      << empty.error();
}

}  // namespace
}  // namespace quarnel::lookup
