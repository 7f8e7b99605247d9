#include <limits>
#include <string>

#include "quota/tracker.hpp"

namespace quarnel::quota {
namespace {

Json optional_timestamp(const std::optional<std::int64_t>& ts) {
  return ts ? Json(*ts) : Json(nullptr);
}

// A member that must be there with the right JSON type; the error names it.
Expected<const Json*> required(const Json& object, const char* name,
                               bool (Json::*has_type)() const noexcept) {
  const auto found = object.find(name);
  if (found == object.end()) {
    return fail(std::string("quota state: missing member ") + name);
  }
  if (!((*found).*has_type)()) {
    return fail(std::string("quota state: member ") + name + " has the wrong type");
  }
  return &*found;
}

Expected<std::optional<std::int64_t>> read_timestamp(const Json& object) {
  const auto found = object.find("first_quota_hit_ts");
  if (found == object.end() || found->is_null()) {
    return std::nullopt;
  }
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("quota state: first_quota_hit_ts is out of range");
    }
    return static_cast<std::int64_t>(value);
  }
  if (found->is_number_integer()) {
    return found->get<std::int64_t>();
  }
  return fail("quota state: member first_quota_hit_ts has the wrong type");
}

Expected<QuotaState> read_state(const Json& object) {
  if (!object.is_object()) {
    return fail("quota state: not a JSON object");
  }
  auto date_ct = required(object, "date_ct", &Json::is_string);
  auto searches = required(object, "searches", &Json::is_number_unsigned);
  auto results = required(object, "results_returned", &Json::is_number_unsigned);
  auto alerted = required(object, "alerted", &Json::is_boolean);
  auto ts = read_timestamp(object);
  for (const auto* member : {&date_ct, &searches, &results, &alerted}) {
    if (!*member) {
      return fail(member->error());
    }
  }
  if (!ts) {
    return fail(ts.error());
  }
  return QuotaState{(*date_ct)->get<std::string>(), (*searches)->get<std::uint64_t>(),
                    (*results)->get<std::uint64_t>(), *ts, (*alerted)->get<bool>()};
}

}  // namespace

std::string state_file_text(const QuotaState& state) {
  // Written by hand rather than from a Json object, whose members would come out sorted.
  std::string text = "{\"date_ct\":" + json::compact(Json(state.date_ct));
  text += ",\"searches\":" + std::to_string(state.searches);
  text += ",\"results_returned\":" + std::to_string(state.results_returned);
  text += ",\"first_quota_hit_ts\":" + json::compact(optional_timestamp(state.first_quota_hit_ts));
  text += std::string(",\"alerted\":") + (state.alerted ? "true" : "false") + "}";
  return text;
}

Expected<QuotaState> parse_state_file(std::string_view text) {
  auto document = json::parse(text);
  if (!document) {
    return fail("quota state: " + document.error());
  }
  return read_state(*document);
}

Json to_json(const QuotaState& state) {
  return Json{{"date_ct", state.date_ct},
              {"searches", state.searches},
              {"results_returned", state.results_returned},
              {"first_quota_hit_ts", optional_timestamp(state.first_quota_hit_ts)},
              {"alerted", state.alerted}};
}

}  // namespace quarnel::quota
