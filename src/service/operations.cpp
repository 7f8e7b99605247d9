#include "service/operations.hpp"

#include <utility>

#include "base/text.hpp"
#include "bom/request.hpp"
#include "service/kept_answers.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

// Made on the worker: the reply body of the answer, and what the answer store keeps of it.
CallOutcome outcome_of(const std::string& key, Expected<mouser::FullAnswer> full) {
  if (!full) {
    return CallOutcome{fail(std::move(full.error()))};
  }
  // Written once and kept as bytes, so a cache hit replies exactly what the first answer did.
  CallOutcome outcome{json::compact(mouser::to_json(full->result)), full->result.components.size()};
  outcome.keep = upstream::rows_of(key, *outcome.answer, full->offers);
  return outcome;
}

// The miss: a Mouser call (shared with identical misses in flight) whose answer is cached and
// kept; should Mouser not answer, a stale kept answer stands in.
void call_mouser(ServiceState& state, const std::string& client, const std::string& key,
                 UpstreamCalls::Work work, const http::Respond& respond,
                 std::optional<upstream::KeptAnswer> kept) {
  state.upstream.call(
      key, std::move(work),
      [&state, key](const CallOutcome& outcome) {
        if (outcome.answer) {
          state.cache.store(key, *outcome.answer);
          keep_rows(state, outcome.keep);
        }
      },
      [&state, respond, kept = std::move(kept)](const CallOutcome& outcome) {
        if (!outcome.answer) {
          if (auto stale = stale_reply(state, kept, outcome.answer.error())) {
            respond(std::move(*stale));
            return;
          }
        }
        respond(operation_reply(outcome));
      },
      client);
}

// A miss of the memory cache: a fresh kept answer when there is one, else Mouser.
void answer_miss(ServiceState& state, const std::string& client, const std::string& key,
                 KeptLookup look, UpstreamCalls::Work work, const http::Respond& respond) {
  find_kept(state, std::move(look),
            [&state, client, key, work = std::move(work),
             respond](std::optional<upstream::KeptAnswer> kept) mutable {
              if (auto fresh = fresh_reply(state, key, kept)) {
                respond(std::move(*fresh));
                return;
              }
              call_mouser(state, client, key, std::move(work), respond, std::move(kept));
            });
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
  if (key.starts_with(lookup_key(""))) {
    return part_from_bom_cache(state, key.substr(lookup_key("").size()));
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
  answer_miss(
      state, client, key,
      [key](store::AnswerStore& store) { return upstream::find_record(store, key); },
      [api_key = state.api_key, key, keyword, limit, in_stock] {
        return outcome_of(key, mouser::search_keyword_full(api_key, keyword, limit, in_stock));
      },
      respond);
}

void part_operation(ServiceState& state, const std::string& client, const std::string& part_number,
                    const http::Respond& respond) {
  const std::string key = lookup_key(part_number);
  if (auto hit = cached_reply(state, key)) {
    respond(std::move(*hit));
    return;
  }
  if (auto checked = mouser::part_precheck(state.api_key, part_number); !checked) {
    respond(error_response(400, checked.error()));
    return;
  }
  answer_miss(
      state, client, key,
      [part_number](store::AnswerStore& store) {
        return upstream::find_lookup(store, part_number);
      },
      [api_key = state.api_key, key, part_number] {
        return outcome_of(key, mouser::lookup_part_full(api_key, part_number));
      },
      respond);
}

}  // namespace quarnel::service
