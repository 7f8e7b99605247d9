// The app's request handling, in process, against a loopback fake backend that answers every
// action: requests from the input go one after another to the router on one state, dev mode on
// or off. Besides the form of every reply, the state behaves as a user relies on: the console
// buffer holds the newest 500 messages in order, a snippet is handed out once, the eval routes
// exist only in dev mode, and a posted result comes back under its own id.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "app/mod/router.hpp"
#include "app/mod/state.hpp"
#include "check.hpp"
#include "requests.hpp"
#include "support/fake_server.hpp"
#include "support/task_queue.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace fuzz = quarnel::fuzz;
namespace http = quarnel::http;
namespace mod = quarnel::app::mod;
namespace json = quarnel::json;

quarnel::testing::FakeServer* backend = nullptr;
quarnel::Workers* workers = nullptr;

std::string_view path_of(const http::Request& request) {
  const std::string_view target = request.target;
  return target.substr(0, target.find('?'));
}

Json body_of(const http::Reply& reply) {
  return json::parse(reply.body).value_or(Json("not JSON"));
}

// What the page's channels should hold after the requests so far.
struct Expected {
  std::deque<Json> console;
  std::optional<Json> pending;  // {code, id}
};

void check_form(const http::Request& request, const http::Reply& reply) {
  const unsigned s = reply.status;
  check(s == 200 || s == 304 || s == 400 || s == 403 || s == 404 || s == 415 || s == 502,
        "status is 200/304/400/403/404/415/502");
  const bool shutdown = request.method == "POST" && path_of(request) == "/shutdown" && s == 200;
  check(reply.last == shutdown, "only a POST /shutdown taken is the last reply");
  if (fuzz::is_json_reply(reply)) {
    fuzz::check_json_body(reply);
    return;
  }
  // The page's own files (markup, style sheet, scripts) and its icon; a page file the browser
  // holds already is a 304 without a body.
  const std::string* type = fuzz::reply_header(reply, "Content-Type");
  check(request.method == "GET" && (s == 200 || s == 304) && type != nullptr &&
            (type->starts_with("text/html") || type->starts_with("text/css") ||
             type->starts_with("text/javascript") || *type == "image/svg+xml"),
        "the only other replies are the page's files and its icon");
  check(s == 200 || (reply.body.empty() && fuzz::reply_header(reply, "ETag") != nullptr),
        "a 304 has no body and names the file's tag");
}

// The app answers only pages of its own: a Host that names another site is refused, and so is
// a state-changing request without a JSON body type.
void check_access(const http::Request& request, const http::Reply& reply) {
  const std::string* host = request.header("Host");
  if (host != nullptr) {
    std::string lower = *host;
    for (char& c : lower) {
      c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const bool loopback_like =
        lower.starts_with("localhost") || lower.starts_with("127.") || lower.starts_with("[::1]");
    if (!loopback_like) {
      check(reply.status == 403, "a Host naming another site is refused");
      return;
    }
  }
  const std::string_view path = path_of(request);
  const bool changes =
      (request.method == "POST" && (path == "/search" || path == "/part" || path == "/bom" ||
                                    path == "/console" || path == "/shutdown")) ||
      (request.method == "DELETE" && path == "/console");
  if (changes && request.header("Content-Type") == nullptr) {
    check(reply.status == 415 || reply.status == 403, "a change without a JSON type is refused");
  }
}

void check_console(const http::Request& request, const http::Reply& reply, Expected& expected) {
  const std::string_view path = path_of(request);
  if (path != "/console" || reply.status != 200) {
    return;
  }
  if (request.method == "POST") {
    expected.console.push_back(request.body.empty() ? Json(nullptr)
                                                    : json::parse(request.body).value());
    if (expected.console.size() > mod::ConsoleBuffer::capacity) {
      expected.console.pop_front();
    }
  } else if (request.method == "DELETE") {
    expected.console.clear();
  } else if (request.method == "GET") {
    const Json messages = body_of(reply)["messages"];
    check(messages == Json(Json::array_t(expected.console.begin(), expected.console.end())),
          "the console holds the newest 500 messages, oldest first");
  }
}

void check_eval(const http::Request& request, const http::Reply& reply, bool dev,
                Expected& expected, mod::AppState& state) {
  const std::string_view path = path_of(request);
  if (!path.starts_with("/eval")) {
    return;
  }
  if (!dev && (path == "/eval" || path.starts_with("/eval/"))) {
    check(reply.status == 404 || reply.status == 403, "the eval routes exist only in dev mode");
    return;
  }
  if (request.method == "POST" && path == "/eval" && reply.status == 200) {
    const Json posted = json::parse(request.body).value();
    expected.pending = Json{{"code", posted["code"]}, {"id", body_of(reply)["id"]}};
  } else if (request.method == "GET" && path == "/eval/pending" && reply.status == 200) {
    check(body_of(reply) == expected.pending.value_or(Json::object()),
          "a snippet is handed out exactly once");
    expected.pending.reset();
  } else if (request.method == "POST" && path.ends_with("/result") && reply.status == 200) {
    // Whatever id the path names, asking for it gives back what was posted.
    std::string_view id = path;
    while (id.starts_with("/eval/")) {
      id.remove_prefix(6);
    }
    while (id.ends_with("/result")) {
      id.remove_suffix(7);
    }
    const Json posted = request.body.empty() ? Json(nullptr) : json::parse(request.body).value();
    const Json result = posted.is_object() && posted.contains("result") ? posted["result"] : Json();
    const auto stored = state.eval_results.with(
        [&](const mod::EvalResults& results) { return results.find(std::string(id)); });
    check(stored && *stored == result, "a result comes back under its own id");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  backend = new quarnel::testing::FakeServer([](const http::Request& request) {
    if (request.method == "GET") {
      return quarnel::testing::json_reply(200, R"({"ok":true})");
    }
    return quarnel::testing::json_reply(200, R"({"components":[],"count":0,"query":"q"})");
  });
  workers = new quarnel::Workers(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The flag byte's low bit turns dev mode (the eval channel) on.
  const bool dev = (data[0] & 1) != 0;
  quarnel::testing::TaskQueue loop;
  mod::AppState state(backend->url(), dev);
  mod::Shutdown shutdown;
  mod::AppContext app{state, loop, *workers, shutdown, mod::AccessRules{8789, "127.0.0.1", {}}};
  Expected expected;
  for (const auto& request : fuzz::read_requests(fuzz::as_text(data + 1, size - 1))) {
    const auto reply = quarnel::testing::reply_of(
        loop,
        [&](const http::Request& r, const http::Respond& respond) {
          mod::handle_request(r, app, respond);
        },
        request);
    check(reply.status != 599, "every request is answered");
    check_form(request, reply);
    check_access(request, reply);
    check(shutdown.requested == reply.last, "shutdown is noted with its reply");
    check_console(request, reply, expected);
    check_eval(request, reply, dev, expected, state);
    if (reply.last) {
      break;  // the server stops taking requests after this one
    }
  }
  return 0;
}
