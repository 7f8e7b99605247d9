// The app's request handling with the backend at a closed loopback port and no tab: requests
// from the input go to the router one after another on one state, dev mode on or off, each
// driven on a loop of the fuzzer's own until it is answered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/mod/router.hpp"
#include "app/mod/routes.hpp"
#include "app/mod/state.hpp"
#include "base/workers.hpp"
#include "check.hpp"
#include "requests.hpp"
#include "support/task_queue.hpp"

namespace {

using quarnel::fuzz::check;
namespace fuzz = quarnel::fuzz;
namespace mod = quarnel::app::mod;

bool is_shutdown(const quarnel::http::Request& request) {
  const std::string_view target = request.target;
  return request.method == "POST" && target.substr(0, target.find('?')) == "/shutdown";
}

void check_reply(const quarnel::http::Request& request, const quarnel::http::Reply& reply,
                 const mod::Shutdown& shutdown) {
  const unsigned s = reply.status;
  check(s == 200 || s == 400 || s == 404 || s == 502, "status is 200/400/404/502");
  // The router only marks the reply; ending the loop is the server's business.
  check(reply.last == is_shutdown(request), "only POST /shutdown is the last reply");
  check(shutdown.requested == reply.last, "shutdown is noted with its reply");
  if (fuzz::is_json_reply(reply)) {
    fuzz::check_json_body(reply);
    return;
  }
  const std::string* type = fuzz::reply_header(reply, "Content-Type");
  check(request.method == "GET" && s == 200 && type != nullptr &&
            (type->starts_with("text/html") || *type == "image/svg+xml"),
        "the only other replies are the page and its icon");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The flag byte's low bit turns dev mode (the eval channel) on.
  mod::AppState state("http://127.0.0.1:1", (data[0] & 1) != 0);
  quarnel::testing::TaskQueue loop;
  quarnel::Workers workers(2);
  for (const auto& request : fuzz::read_requests(fuzz::as_text(data + 1, size - 1))) {
    mod::Shutdown shutdown;
    mod::AppContext app{state, loop, workers, shutdown};
    const auto reply = quarnel::testing::reply_of(
        loop,
        [&app](const quarnel::http::Request& r, const quarnel::http::Respond& respond) {
          mod::handle_request(r, app, respond);
        },
        request);
    check(reply.status != 599, "every request is answered");
    check_reply(request, reply, shutdown);
    if (reply.last) {
      break;  // the server stops taking requests after this one
    }
  }
  return 0;
}
