#pragma once
// A running `quarnel serve` against a fake Mouser API and a fake alert webhook, each test with
// its own port and quota state file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "service_client.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::testing {

inline std::string mouser_fixture(const std::string& name) {
  return read_file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/" + name);
}

enum class ApiKey { set, unset };

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    mouser.respond([answer = mouser_fixture("mouser-keyword-answer.json")](const http::Request&) {
      return json_reply(200, answer);
    });
  }

  void start(ApiKey key = ApiKey::set, EnvList extra = {}) {
    EnvList env{{"QUARNEL_MOUSER_BASE_URL", mouser.url()}, {"QUARNEL_QUOTA_FILE", quota_file()}};
    if (key == ApiKey::set) {
      env.emplace_back("MOUSER_API_KEY", "test-key");
    }
    env.insert(env.end(), extra.begin(), extra.end());
    serve_with(env);
  }

  // Starts `serve` with exactly this environment on a free port and waits until it serves.
  void serve_with(const EnvList& env) {
    auto started = start_on_free_port(
        [&](unsigned short free) {
          return Launch{{"serve", "--port", std::to_string(free)}, env};
        },
        "POST /");
    port = started.port;
    service = std::move(started.process);
    ASSERT_TRUE(service->out().find("POST /") != std::string::npos) << service->err();
  }

  std::string quota_file() const { return (dir / "quota.json").string(); }

  // The day's figures as the service last wrote them; all 0 before the first write.
  Json quota() const {
    auto state = json::parse(read_file(quota_file()));
    return state ? *state : Json{{"searches", 0}, {"results_returned", 0}, {"alerted", false}};
  }

  RawReply get(const std::string& target,
               std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.insert(headers.begin(), {"Host", "127.0.0.1:" + std::to_string(port)});
    return exchange(port, RawRequest{"GET", target, headers, ""});
  }

  RawReply post(const std::string& target, const std::string& body) {
    return exchange(
        port,
        RawRequest{
            "POST", target, {{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}}, body});
  }

  // The SearchByKeywordRequest of the latest Mouser call.
  Json last_mouser_request() const {
    const auto requests = mouser.requests();
    if (requests.empty()) {
      return Json();
    }
    return json::parse(requests.back().body)
        .value_or(Json())
        .value("SearchByKeywordRequest", Json());
  }

  static Json body_of(const RawReply& reply) { return json::parse(reply.body).value_or(Json()); }

  static std::string error_body(const std::string& text) {
    return json::compact(Json{{"error", text}});
  }

  FakeServer mouser;
  FakeServer webhook;
  TempDir dir;
  unsigned short port = 0;
  std::unique_ptr<BackgroundProcess> service;
};

}  // namespace quarnel::testing
