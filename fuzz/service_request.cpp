// The service's request handling with no reachable Mouser: requests from the input go to
// handle_request one after another on one state, each driven on a loop of the fuzzer's own until
// it is answered; every reply has a specified status and JSON replies are compact with sorted
// members. /mcp answers JSON-RPC messages by its own transport's rules.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/workers.hpp"
#include "check.hpp"
#include "requests.hpp"
#include "service/query.hpp"
#include "service/routing.hpp"
#include "service/state.hpp"
#include "support/task_queue.hpp"
#include "upstream/limits.hpp"

namespace {

using quarnel::fuzz::check;
namespace fuzz = quarnel::fuzz;
namespace service = quarnel::service;

// A JSON-RPC answer or refusal: {"jsonrpc":"2.0","id":...} with a result or an error.
void check_mcp_reply(const quarnel::http::Request& request, const quarnel::http::Reply& reply) {
  const unsigned s = reply.status;
  check(s == 200 || s == 202 || s == 204 || s == 400 || s == 403 || s == 405,
        "/mcp answers 200/202/204/400/403/405");
  check(fuzz::reply_header(reply, "Access-Control-Allow-Origin") == nullptr ||
            *fuzz::reply_header(reply, "Access-Control-Allow-Origin") != "*",
        "/mcp never allows every origin");
  if (s == 202 || s == 204) {
    check(reply.body.empty(), "202 and 204 have no body");
    check(s == 202 ? request.method == "POST" : request.method == "OPTIONS",
          "202 answers a POST, 204 a pre-flight");
    return;
  }
  check(fuzz::is_json_reply(reply), "/mcp answers JSON");
  fuzz::check_json_body(reply, fuzz::ErrorShape::json_rpc);
  const auto answer = quarnel::Json::parse(reply.body);
  check(answer["jsonrpc"] == "2.0", "every answer is JSON-RPC 2.0");
  check(answer.contains("result") != answer.contains("error"), "a result or an error, not both");
  check(s == 200 || answer["id"].is_null(), "refusals and unreadable messages carry no id");
}

void check_reply(const quarnel::http::Request& request, const quarnel::http::Reply& reply) {
  check(!reply.last, "the service never ends the loop");
  if (quarnel::service::normalise_path(request.target) == "/mcp") {
    check_mcp_reply(request, reply);
    return;
  }
  const unsigned s = reply.status;
  check(s == 200 || s == 204 || s == 400 || s == 404 || s == 429 || s == 500,
        "status is 200/204/400/404/429/500");
  if (request.method == "OPTIONS") {
    check(s == 204, "OPTIONS is always 204");
  } else if (request.method != "GET" && request.method != "POST") {
    check(s == 404, "other methods are unknown endpoints");
  }
  if (fuzz::is_json_reply(reply)) {
    check(fuzz::reply_header(reply, "Access-Control-Allow-Origin") != nullptr,
          "JSON replies carry CORS headers");
    fuzz::check_json_body(reply);
  } else {
    const std::string* type = fuzz::reply_header(reply, "Content-Type");
    check(request.method == "GET" && s == 200 && type != nullptr && type->starts_with("text/html"),
          "the only other reply is the landing page");
  }
}

}  // namespace

// Mouser at a closed loopback port, quota counting in a scratch file, no webhook: whatever the
// input, nothing leaves the machine. With nothing on the search path the tracker cannot run
// `date` and keeps the UTC day, which spares a child process per quota operation (the fuzzer
// runs about ten times faster) and keeps that fallback under test.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PATH", "/nonexistent/quarnel-fuzz", 1);
  setenv("QUARNEL_MOUSER_BASE_URL", "http://127.0.0.1:1", 1);
  const std::string quota = "/tmp/quarnel-fuzz-quota-" + std::to_string(getpid()) + ".json";
  setenv("QUARNEL_QUOTA_FILE", quota.c_str(), 1);
  unsetenv("MOUSER_API_KEY");
  unsetenv("ORBAL_ALERT_WEBHOOK");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  quarnel::testing::TaskQueue loop;
  quarnel::Workers workers(2);
  // No pacing to wait for: a refused call would hold the input up for ten seconds.
  const quarnel::upstream::Limits limits{.rate_per_minute = 1'000'000, .daily_limit = 1'000'000};
  service::ServiceState state(loop, workers, limits);
  // The flag byte's low bit gives the state a key, so that searches reach the (closed) port.
  state.api_key = (data[0] & 1) != 0 ? "fuzz-key" : "";
  const auto handle = [&state](const quarnel::http::Request& request,
                               const quarnel::http::Respond& respond) {
    service::handle_request(state, request, respond);
  };
  for (const auto& request : fuzz::read_requests(fuzz::as_text(data + 1, size - 1))) {
    const auto reply = quarnel::testing::reply_of(loop, handle, request);
    check(reply.status != 599, "every request is answered");
    check_reply(request, reply);
  }
  return 0;
}
