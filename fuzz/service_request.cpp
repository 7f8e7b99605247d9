// The service's request handling, in process: requests from the input go one after another
// to the routing on one service state, through the same two paths a server takes (the I/O
// threads' quick answer, else the loop), with Mouser either a loopback fake that answers every
// search or a closed port. Every reply has a specified status; JSON replies are compact with
// sorted members and carry CORS headers; a quick answer is exactly what the loop would have
// answered; when every call is done, none is left in flight and the day's figures counted each
// Mouser call the fake saw exactly once. The bom action takes arbitrary bodies here.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "base/workers.hpp"
#include "check.hpp"
#include "quota/tracker.hpp"
#include "requests.hpp"
#include "service/access.hpp"
#include "service/query.hpp"
#include "service/routing.hpp"
#include "service/state.hpp"
#include "support/fake_server.hpp"
#include "support/task_queue.hpp"
#include "upstream/limits.hpp"

namespace {

using quarnel::fuzz::check;
namespace fuzz = quarnel::fuzz;
namespace http = quarnel::http;
namespace service = quarnel::service;

quarnel::testing::FakeServer* mouser = nullptr;
std::optional<service::AccessTokens> tokens;
constexpr std::string_view fuzz_token = "fuzz-token-0123456789abcdef";
quarnel::Workers* workers = nullptr;
std::string quota_file;

// A JSON-RPC answer or refusal: {"jsonrpc":"2.0","id":...} with a result or an error.
void check_mcp_reply(const http::Request& request, const http::Reply& reply) {
  const unsigned s = reply.status;
  if (s == 401) {
    return;  // a closed service's refusal, checked with the others
  }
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

void check_reply(const http::Request& request, const http::Reply& reply) {
  check(!reply.last, "the service never ends the loop");
  if (service::normalise_path(request.target) == "/mcp") {
    check_mcp_reply(request, reply);
    return;
  }
  const unsigned s = reply.status;
  check(s == 200 || s == 204 || s == 400 || s == 401 || s == 404 || s == 429 || s == 500,
        "status is 200/204/400/401/404/429/500");
  if (request.method == "OPTIONS") {
    check(s == 204, "OPTIONS is always 204");
  } else if (request.method != "GET" && request.method != "POST") {
    // A closed service refuses a caller without its token before it routes (check_access).
    check(s == 404 || s == 401, "other methods are unknown endpoints");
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

// A closed service answers a request without its token only on the open routes, and no reply
// ever carries the token.
void check_access(const http::Request& request, const http::Reply& reply, bool closed) {
  // A caller that writes the token anywhere but its Authorization header (its method, target,
  // body, another header) may see it echoed there.
  const auto holds_token = [](std::string_view text) {
    return text.find(fuzz_token) != std::string_view::npos;
  };
  bool sent_openly =
      holds_token(request.method) || holds_token(request.target) || holds_token(request.body);
  for (const auto& header : request.headers) {
    const bool authorization = ::strcasecmp(header.name.c_str(), "Authorization") == 0;
    sent_openly = sent_openly || (!authorization && holds_token(header.value));
  }
  check(sent_openly || reply.body.find(fuzz_token) == std::string::npos, "no reply shows a token");
  if (!closed) {
    check(reply.status != 401, "an open service asks nobody for a token");
    return;
  }
  const std::string* authorization = request.header("Authorization");
  if (authorization != nullptr && *authorization == "Bearer " + std::string(fuzz_token)) {
    check(reply.status != 401, "the token opens every route");
  }
  const bool has_token =
      authorization != nullptr && authorization->find(fuzz_token) != std::string::npos;
  if (!has_token && !service::is_open_route(request, service::normalise_path(request.target))) {
    check(reply.status == 401, "a request without the token is refused");
  }
}

bool same_reply(const http::Reply& a, const http::Reply& b) {
  if (a.status != b.status || a.body != b.body || a.headers.size() != b.headers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value) {
      return false;
    }
  }
  return true;
}

std::string fixture() {
  std::ifstream file(std::string(QUARNEL_FIXTURES_DIR) + "/mouser/mouser-keyword-answer.json");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// Quota counting in a scratch file, no webhook: whatever the input, nothing leaves the machine.
// With nothing on the search path the tracker cannot run `date` and keeps the UTC day, which
// spares a child process now and then and keeps that fallback under test.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PATH", "/nonexistent/quarnel-fuzz", 1);
  quota_file = "/tmp/quarnel-fuzz-quota-" + std::to_string(getpid()) + ".json";
  unsetenv("MOUSER_API_KEY");
  unsetenv("ORBAL_ALERT_WEBHOOK");
  mouser = new quarnel::testing::FakeServer([answer = fixture()](const http::Request&) {
    return quarnel::testing::json_reply(200, answer);
  });
  workers = new quarnel::Workers(2);
  // The token file of a closed service, private to this process.
  const std::string token_path = "/tmp/quarnel-fuzz-tokens-" + std::to_string(getpid());
  {
    std::ofstream file(token_path);
    file << "fuzz:" << fuzz_token << "\n";
  }
  ::chmod(token_path.c_str(), 0600);
  auto loaded = service::AccessTokens::load(token_path);
  check(loaded.has_value(), "the fuzzer's token file loads");
  tokens = std::move(*loaded);
  std::filesystem::remove(token_path);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The flag byte: its low bit gives the state a key, the next one a reachable Mouser.
  const bool reachable = (data[0] & 2) != 0;
  setenv("QUARNEL_MOUSER_BASE_URL", reachable ? mouser->url().c_str() : "http://127.0.0.1:1", 1);
  std::filesystem::remove(quota_file);
  quarnel::testing::TaskQueue loop;
  quarnel::quota::QuotaTracker tracker{quarnel::quota::TrackerEnvironment{quota_file}};
  // No pacing to wait for: a BOM of many lines makes many calls at once.
  quarnel::upstream::Limits limits;
  limits.rate_per_minute = 1'000'000;
  service::ServiceState state(loop, *workers, limits, tracker);
  state.api_key = (data[0] & 1) != 0 ? "fuzz-key" : "";
  // The third bit closes the service with its access token.
  const bool closed = (data[0] & 4) != 0;
  if (closed) {
    state.tokens = tokens;
  }
  const std::size_t calls_before = mouser->request_count();

  for (const auto& request : fuzz::read_requests(fuzz::as_text(data + 1, size - 1))) {
    const auto through_loop = quarnel::testing::reply_of(
        loop,
        [&](const http::Request& r, const http::Respond& respond) {
          service::handle_request(state, r, respond);
        },
        request);
    check(through_loop.status != 599, "every request is answered");
    check_reply(request, through_loop);
    check_access(request, through_loop, closed);
    if (const auto quick = service::quick_reply(state, request)) {
      check(same_reply(*quick, through_loop), "a quick answer is what the loop answers");
    }
  }
  loop.run_until([&] { return state.upstream.figures()["in_flight"] == 0; });
  check(state.upstream.figures()["in_flight"] == 0, "no call is left in flight");
  if (reachable) {
    check(tracker.quota_snapshot().searches == mouser->request_count() - calls_before,
          "each Mouser call is counted once");
  }
  return 0;
}
