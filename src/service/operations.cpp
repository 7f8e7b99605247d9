#include "service/operations.hpp"

#include <utility>

#include "base/text.hpp"
#include "bom/request.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

CallOutcome outcome_of(Expected<mouser::SearchResult> result) {
  if (!result) {
    return CallOutcome{fail(std::move(result.error()))};
  }
  // Written once and kept as bytes, so a cache hit replies exactly what the first answer did.
  return CallOutcome{json::compact(mouser::to_json(*result)), result->components.size()};
}

// The miss: a Mouser call (shared with identical misses in flight) whose answer is cached.
void call_mouser(ServiceState& state, const std::string& client, const std::string& key,
                 UpstreamCalls::Work work, const http::Respond& respond) {
  state.upstream.call(
      key, std::move(work),
      [&state, key](const CallOutcome& outcome) {
        if (outcome.answer) {
          state.cache.store(key, *outcome.answer);
        }
      },
      [respond](const CallOutcome& outcome) { respond(operation_reply(outcome)); }, client);
}

// A part a BOM's lookup found, answered as the part lookup would: that one component, matched
// exactly.
std::optional<http::Reply> part_from_bom_cache(ServiceState& state, const std::string& number) {
  const auto cached = state.parts.lookup(bom::part_key(number));
  if (!cached || !cached->offer) {
    return std::nullopt;
  }
  mouser::SearchResult result;
  result.components.push_back(cached->offer->component);
  result.count = 1;
  result.query = text::trim(number);
  result.exact_match = true;
  return cors_json_response(200, mouser::to_json(result));
}

}  // namespace

std::optional<http::Reply> cached_reply(ServiceState& state, const std::string& key) {
  if (auto hit = state.cache.lookup(key)) {
    return cors_json_text(200, std::move(*hit));
  }
  if (key.starts_with(part_key(""))) {
    return part_from_bom_cache(state, key.substr(part_key("").size()));
  }
  return std::nullopt;
}

void search_operation(ServiceState& state, const std::string& client, const std::string& keyword,
                      std::uint32_t limit, mouser::InStockOnly in_stock,
                      const http::Respond& respond) {
  const std::string key = search_key(keyword, limit, in_stock);
  if (auto hit = cached_reply(state, key)) {
    respond(std::move(*hit));
    return;
  }
  if (auto checked = mouser::search_precheck(state.api_key, keyword); !checked) {
    respond(error_response(400, checked.error()));
    return;
  }
  call_mouser(
      state, client, key,
      [api_key = state.api_key, keyword, limit, in_stock] {
        return outcome_of(mouser::search_keyword(api_key, keyword, limit, in_stock));
      },
      respond);
}

void part_operation(ServiceState& state, const std::string& client, const std::string& part_number,
                    const http::Respond& respond) {
  const std::string key = part_key(part_number);
  if (auto hit = cached_reply(state, key)) {
    respond(std::move(*hit));
    return;
  }
  if (auto checked = mouser::part_precheck(state.api_key, part_number); !checked) {
    respond(error_response(400, checked.error()));
    return;
  }
  call_mouser(
      state, client, key,
      [api_key = state.api_key, part_number] {
        return outcome_of(mouser::lookup_part(api_key, part_number));
      },
      respond);
}

}  // namespace quarnel::service
