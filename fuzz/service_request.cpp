// The service's request handling with no reachable Mouser: requests from the input go to
// handle_request one after another on one state, each answered before the next is given (on a
// loop the fuzzer drives, with the Mouser calls on workers); every reply has a specified status
// and JSON replies are compact with sorted members. The bom action takes arbitrary bodies here.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/workers.hpp"
#include "check.hpp"
#include "quota/tracker.hpp"
#include "requests.hpp"
#include "service/routing.hpp"
#include "service/state.hpp"
#include "support/task_queue.hpp"
#include "upstream/limits.hpp"

namespace {

using quarnel::fuzz::check;
namespace fuzz = quarnel::fuzz;
namespace service = quarnel::service;

void check_reply(const quarnel::http::Request& request, const quarnel::http::Reply& reply) {
  const unsigned s = reply.status;
  check(s == 200 || s == 204 || s == 400 || s == 404 || s == 500, "status is 200/204/400/404/500");
  check(!reply.last, "the service never ends the loop");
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
  // No pacing to wait for: every call is refused by the closed port at once.
  quarnel::upstream::Limits limits;
  limits.rate_per_minute = 1'000'000;
  service::ServiceState state(loop, workers, limits, quarnel::quota::process_tracker());
  // The flag byte's low bit gives the state a key, so that searches reach the (closed) port.
  state.api_key = (data[0] & 1) != 0 ? "fuzz-key" : "";
  for (const auto& request : fuzz::read_requests(fuzz::as_text(data + 1, size - 1))) {
    const auto reply = quarnel::testing::reply_of(
        loop,
        [&state](const quarnel::http::Request& given, const quarnel::http::Respond& respond) {
          service::handle_request(state, given, respond);
        },
        request);
    check(reply.status != 599, "every request is answered");
    check_reply(request, reply);
  }
  return 0;
}
