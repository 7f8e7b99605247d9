#include "lookup/oneshot.hpp"

#include <cstdio>
#include <string>

#include "base/console.hpp"
#include "base/json.hpp"
#include "http/client.hpp"
#include "lookup/backend.hpp"
#include "lookup/direct.hpp"
#include "mouser/client.hpp"
#include "mouser/records.hpp"
#include "upstream/kept.hpp"

namespace quarnel::lookup {
namespace {

constexpr std::string_view no_backend_health =
    "No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; pinging Mouser directly.";

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// A record as it is printed: read like any record from outside, and written again, with the
// `stale` member when the answer is an older one standing in for Mouser.
Expected<Json> checked_record(const Json& reply) {
  auto result = mouser::read_search_result(reply);
  if (!result) {
    return fail("response parse: " + result.error());
  }
  Json record = mouser::to_json(*result);
  if (upstream::stale_warning(reply)) {
    record["stale"] = reply.at("stale");
  }
  return record;
}

// A backend reply is either {"error": text} or a record.
Expected<Json> read_backend_reply(const Json& reply) {
  if (reply.is_object()) {
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_string()) {
      return fail(error->get<std::string>());
    }
  }
  return checked_record(reply);
}

Status print_outcome(const Expected<Json>& record) {
  if (!record) {
    return fail(record.error());
  }
  print_record(*record);
  return {};
}

Status run_through_backend(const std::string& backend, const Json& body) {
  auto reply = backend_post(backend, body);
  if (!reply) {
    return fail(reply.error());
  }
  return print_outcome(read_backend_reply(*reply));
}

std::string health_url(const std::string& backend) {
  return backend + (backend.ends_with('/') ? "health" : "/health");
}

Status health_through_backend(const std::string& backend) {
  http::ClientRequest request;
  request.url = health_url(backend);
  request.timeout = std::chrono::seconds(10);
  add_access_token(request);
  auto response = http::fetch(request);
  if (!response) {
    return fail("backend at " + backend + " unreachable: " + response.error().description);
  }
  if (response->status >= 400) {
    return fail("backend at " + backend + " unreachable: HTTP status " +
                std::to_string(response->status) + " for url (" + request.url + ")");
  }
  auto report = json::parse(response->body);
  if (!report) {
    return fail("JSON: Failed to read JSON: " + report.error());
  }
  console::print_ok("backend " + backend + " reachable");
  write_stdout(json::pretty(*report));
  return {};
}

}  // namespace

void print_ok_on_stderr(std::string_view summary) {
  std::string line;
  if (console::stderr_colour()) {
    line.append(console::green).append(console::bold).append("OK:").append(console::reset);
  } else {
    line.append("OK:");
  }
  // Appended in order: g++ 12 at -O3 takes `"literal" + std::string&&` (an insert at the front)
  // for a copy of impossible size and warns with -Wstringop-overflow.
  line.append(" ").append(summary).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void print_record(const Json& record) {
  if (const auto stale = upstream::stale_warning(record)) {
    console::print_warn(*stale);
  }
  const auto components = record.value("components", Json::array());
  std::string summary = std::to_string(components.is_array() ? components.size() : 0U);
  summary.append(" components (query: ").append(record.value("query", "")).append(")");
  print_ok_on_stderr(summary);
  write_stdout(json::pretty(record));
}

Status run_search(const SearchArgs& args) {
  const auto backend = resolve_backend(args.api);
  if (!backend) {
    console::print_warn(no_backend_warning);
    const auto in_stock = args.in_stock_only ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
    return print_outcome(search_directly(args.keyword, args.limit, in_stock));
  }
  const Json body = {{"action", "search"},
                     {"inStockOnly", args.in_stock_only},
                     {"keyword", args.keyword},
                     {"limit", args.limit}};
  return run_through_backend(*backend, body);
}

Status run_part(const PartArgs& args) {
  const auto backend = resolve_backend(args.api);
  if (!backend) {
    console::print_warn(no_backend_warning);
    return print_outcome(look_up_directly(args.part_number));
  }
  const Json body = {{"action", "part"}, {"partNumber", args.part_number}};
  return run_through_backend(*backend, body);
}

Status run_health(const HealthArgs& args) {
  const auto backend = resolve_backend(args.api);
  if (backend) {
    return health_through_backend(*backend);
  }
  console::print_warn(no_backend_health);
  auto count = ping_directly();
  if (!count) {
    return fail(count.error());
  }
  console::print_ok("Mouser API reachable (test query returned " + std::to_string(*count) +
                    " results)");
  return {};
}

}  // namespace quarnel::lookup
