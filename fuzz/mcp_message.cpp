// The MCP protocol layer: the input's lines are messages to one session, as standard input brings
// them. The flag byte says how actions are answered: with an error, with a search record, with the
// input's first line as the answer, or held and answered at the end in reverse order. Every
// message gets at most one answer, every request with a usable id exactly one; answers are JSON-RPC
// 2.0 with a result or an error; a tool's result carries its record twice or is a failed call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "check.hpp"
#include "mcp/protocol.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace json = quarnel::json;
namespace mcp = quarnel::mcp;

constexpr std::size_t max_messages = 64;

enum class Answers { error, record, from_input, held };

Json search_record() {
  return Json::parse(
      R"({"components":[{"attributes":[],"category":"","datasheet_url":null,"description":"",)"
      R"("image_url":null,"lead_time":"","lifecycle":"","manufacturer":"","min_order":1,)"
      R"("mouser_pn":"595-TLV9062IDR","mpn":"TLV9062IDR","mult":1,"popularity":"low",)"
      R"("price_tiers":[],"product_url":null,"rohs":"","stock":0,"stock_text":"None",)"
      R"("unit_price":null}],"count":1,"exact_match":true,"query":"TLV9062IDR"})");
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < max_messages) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The id a request's answer must carry, when the message is one with a usable id.
std::optional<Json> request_id(std::string_view message) {
  const auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) {
    return std::nullopt;
  }
  const Json id = parsed->value("id", Json());
  const Json method = parsed->value("method", Json());
  if (!(id.is_string() || id.is_number_integer()) || !method.is_string() ||
      parsed->value("jsonrpc", Json()) != "2.0") {
    return std::nullopt;
  }
  return id;
}

void check_tool_result(const Json& result) {
  if (!result.contains("content")) {
    return;  // initialize, ping and tools/list
  }
  check(result["content"].is_array() && result["content"].size() == 1 &&
            result["content"][0]["type"] == "text" && result["content"][0]["text"].is_string(),
        "a tool's result has one text item");
  if (result.value("isError", false)) {
    check(!result.contains("structuredContent"), "a failed call has no record");
    return;
  }
  check(result.contains("structuredContent"), "a successful call has its record");
  check(result["content"][0]["text"] == json::compact(result["structuredContent"]),
        "the text item is the record as compact JSON");
}

void check_answer(const Json& answer, const std::optional<Json>& id) {
  const std::string text = json::compact(answer);
  check(json::parse(text).has_value(), "an answer writes as JSON that reads back");
  check(answer.is_object() && answer["jsonrpc"] == "2.0", "answers are JSON-RPC 2.0");
  check(answer.contains("result") != answer.contains("error"), "a result or an error, not both");
  check(answer["id"].is_null() || answer["id"].is_string() || answer["id"].is_number_integer(),
        "ids are strings, integers or null");
  if (id && (answer.contains("result") || !answer["id"].is_null())) {
    check(answer["id"] == *id, "an answer carries its request's id");
  }
  if (answer.contains("error")) {
    const Json& error = answer["error"];
    const int code = error["code"].get<int>();
    check(code == mcp::parse_error || code == mcp::invalid_request ||
              code == mcp::method_not_found || code == mcp::invalid_params,
          "errors use the JSON-RPC codes");
    check(error["message"].is_string() && !error["message"].get<std::string>().empty(),
          "an error says why");
    return;
  }
  check_tool_result(answer["result"]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const auto answers = static_cast<Answers>(data[0] & 3);
  const auto lines = lines_of(quarnel::fuzz::as_text(data + 1, size - 1));
  Json from_input = {{"error", "no answer"}};
  if (!lines.empty()) {
    from_input = json::parse(lines.front()).value_or(Json(lines.front().size()));
  }
  std::vector<mcp::ActionDone> held;
  mcp::Session session([&](Json /*action*/, mcp::ActionDone done) {
    switch (answers) {
      case Answers::error:
        return done(Json{{"error", "Mouser API: TooManyRequests"}});
      case Answers::record:
        return done(search_record());
      case Answers::from_input:
        return done(from_input);
      case Answers::held:
        held.push_back(std::move(done));
        return;
    }
  });
  std::vector<std::optional<Json>> ids;
  std::vector<std::size_t> replies(lines.size(), 0);
  for (const auto line : lines) {
    ids.push_back(request_id(line));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Held answers come after the loop: the counts live outside it.
    session.handle(lines[i], [&ids, &replies, i](std::optional<Json> answer) {
      ++replies[i];
      check(replies[i] == 1, "a message gets at most one answer");
      if (answer) {
        check_answer(*answer, ids[i]);
      }
    });
  }
  for (auto done = held.rbegin(); done != held.rend(); ++done) {
    (*done)(Json{{"error", "late"}});
  }
  check(session.in_progress() == 0, "every call is settled");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(!ids[i] || replies[i] == 1, "every request with a usable id is answered");
  }
  return 0;
}
