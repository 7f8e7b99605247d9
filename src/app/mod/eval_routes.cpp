#include <utility>

#include "app/mod/eval_id.hpp"
#include "app/mod/response.hpp"
#include "app/mod/routes.hpp"

namespace quarnel::app::mod {
namespace {

constexpr std::string_view eval_prefix = "/eval/";
constexpr std::string_view result_suffix = "/result";

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) {
    text.remove_prefix(prefix.size());
  }
  return text;
}

std::string_view strip_trailing(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) {
    text.remove_suffix(suffix.size());
  }
  return text;
}

}  // namespace

http::Reply post_eval(const http::Request& request, AppState& state) {
  const auto body = read_json_body(request);
  if (!body) {
    return error_response(400, body.error());
  }
  std::string code;
  if (body->is_object()) {
    const auto found = body->find("code");
    if (found != body->end() && found->is_string()) {
      code = found->get<std::string>();
    }
  }
  // White space counts as code: only a missing or empty snippet is refused.
  if (code.empty()) {
    return error_response(400, "code is required");
  }
  std::string id = new_eval_id();
  // One slot: a snippet the page has not collected yet is replaced and never runs.
  state.pending_eval.set(PendingEval{id, std::move(code)});
  return json_response(200, Json{{"id", std::move(id)}});
}

http::Reply get_eval_pending(AppState& state) {
  const auto pending = state.pending_eval.with(
      [](std::optional<PendingEval>& slot) { return std::exchange(slot, {}); });
  if (!pending) {
    return json_response(200, Json::object());
  }
  return json_response(200, Json{{"code", pending->code}, {"id", pending->id}});
}

http::Reply post_eval_result(std::string_view path, const http::Request& request, AppState& state) {
  const std::string id(strip_trailing(strip_leading(path, eval_prefix), result_suffix));
  auto body = read_json_body(request);
  if (!body) {
    return error_response(400, body.error());
  }
  Json result(nullptr);
  if (body->is_object()) {
    const auto found = body->find("result");
    if (found != body->end()) {
      result = std::move(*found);
    }
  }
  state.eval_results.with([&](EvalResults& results) { results.store(id, std::move(result)); });
  return json_response(200, Json{{"ok", true}});
}

http::Reply get_eval(std::string_view path, AppState& state) {
  const std::string id(strip_leading(path, eval_prefix));
  auto result =
      state.eval_results.with([&](const EvalResults& results) { return results.find(id); });
  if (!result) {
    return json_response(200, Json{{"done", false}});
  }
  return json_response(200, Json{{"done", true}, {"result", std::move(*result)}});
}

}  // namespace quarnel::app::mod
