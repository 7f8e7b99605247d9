#pragma once
// A running `quarnel app` against an in-test backend, with the fake host tool first on PATH.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/fake_zarnik.hpp"
#include "base/json.hpp"
#include "service_client.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::testing {

class AppTest : public ::testing::Test {
 protected:
  // Starts the app on a free port and waits until it serves. `--api` is the fake backend
  // unless the arguments or MOUSER_API name one.
  void start(std::vector<std::string> args = {"--no-tab"}, EnvList env = {}) {
    std::vector<std::string> options;
    bool has_api = false;
    for (const auto& arg : args) {
      has_api = has_api || arg == "--api";
    }
    for (const auto& [name, value] : env) {
      has_api = has_api || name == "MOUSER_API";
    }
    if (!has_api) {
      options.insert(options.end(), {"--api", backend.url()});
    }
    options.insert(options.end(), args.begin(), args.end());
    bool has_path = false;
    for (const auto& [name, value] : env) {
      has_path = has_path || name == "PATH";
    }
    if (!has_path) {
      env.emplace_back("PATH", zarnik.search_path());
    }
    auto started = start_on_free_port(
        [&](unsigned short free) {
          std::vector<std::string> argv{"app", "--port", std::to_string(free)};
          argv.insert(argv.end(), options.begin(), options.end());
          return Launch{argv, env};
        },
        "POST /shutdown to stop.");
    port = started.port;
    app = std::move(started.process);
    ASSERT_TRUE(app->out().find("POST /shutdown to stop.") != std::string::npos)
        << app->out() << app->err();
    ASSERT_TRUE(wait_for_port(port));
  }

  // As a tool sends it: JSON for every request that changes something, no Host, no Origin.
  RawReply request(const std::string& method, const std::string& target,
                   const std::string& body = "") {
    std::vector<std::pair<std::string, std::string>> headers{{"Connection", "close"}};
    if (method == "POST" || method == "DELETE") {
      headers.emplace_back("Content-Type", "application/json");
    }
    return exchange(port, RawRequest{method, target, headers, body});
  }
  RawReply request_with(const std::string& method, const std::string& target,
                        std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Connection", "close");
    return exchange(port, RawRequest{method, target, std::move(headers), ""});
  }
  RawReply get(const std::string& target) { return request("GET", target); }
  RawReply post(const std::string& target, const std::string& body = "") {
    return request("POST", target, body);
  }

  static Json body_of(const RawReply& reply) {
    auto parsed = json::parse(reply.body);
    EXPECT_TRUE(parsed) << reply.body;
    return parsed ? *parsed : Json();
  }

  // The JSON bodies the backend received, in order.
  std::vector<Json> backend_bodies() const {
    std::vector<Json> bodies;
    for (const auto& request : backend.requests()) {
      if (request.method == "POST") {
        bodies.push_back(json::parse(request.body).value_or(Json("not JSON")));
      }
    }
    return bodies;
  }

  FakeServer backend;
  FakeZarnik zarnik;
  unsigned short port = 0;
  std::unique_ptr<BackgroundProcess> app;
};

inline void expect_json_headers(const RawReply& reply) {
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.header("Cache-Control"), "no-cache");
  EXPECT_FALSE(reply.has_header("Access-Control-Allow-Origin"));
}

}  // namespace quarnel::testing
