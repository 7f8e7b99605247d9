#include "service/bom_operation.hpp"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bom/money_json.hpp"
#include "bom/pricing.hpp"
#include "mouser/client.hpp"
#include "service/kept_answers.hpp"
#include "service/reply.hpp"
#include "upstream/kept.hpp"

namespace quarnel::service {
namespace {

using Batch = std::vector<bom::Lookup>;

// One BOM being priced: what its batches answered so far.
struct BomJob {
  bom::BomRequest request;
  bom::PartAnswers answers;
  std::unordered_map<std::string, upstream::KeptOffer> kept;  // older offers, should Mouser fail
  std::size_t batches_out = 0;
  std::uint64_t calls = 0;
  http::Respond respond;
};

// A batch's answer travels through the call as JSON text, {part key: Mouser part or null}.
CallOutcome batch_outcome(Expected<mouser::PartNumberAnswer> answer, const Batch& batch) {
  if (!answer) {
    return CallOutcome{fail(std::move(answer.error()))};
  }
  Json parts = Json::object();
  std::vector<mouser::PartOffer> found;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& match = answer->matches.at(i);
    parts[batch[i].key] = match ? *match : Json(nullptr);
    if (match) {
      found.push_back(mouser::offer_of(*match));
    }
  }
  CallOutcome outcome{json::compact(parts), answer->parts_returned};
  outcome.keep = upstream::offer_rows(found);
  return outcome;
}

// A failed batch's parts: an older offer, marked, when the store keeps one young enough.
bom::PartAnswer failed_part(ServiceState& state, const BomJob& job, const bom::Lookup& lookup,
                            const std::string& reason) {
  const auto kept = job.kept.find(lookup.key);
  if (kept != job.kept.end() &&
      upstream::is_within(kept->second.fetched_at, state.kept.keeping.stale_max_age)) {
    return bom::PartAnswer{kept->second.offer, std::nullopt,
                           stale_price_note(state, kept->second.fetched_at, reason)};
  }
  return bom::PartAnswer{std::nullopt, reason};
}

std::vector<std::pair<std::string, bom::PartAnswer>> answers_in(const std::string& text) {
  std::vector<std::pair<std::string, bom::PartAnswer>> answers;
  const auto parts = json::parse(text);
  if (!parts || !parts->is_object()) {
    return answers;
  }
  for (const auto& [key, part] : parts->items()) {
    answers.emplace_back(
        key, bom::PartAnswer{part.is_null() ? std::nullopt : std::optional(mouser::offer_of(part)),
                             std::nullopt});
  }
  return answers;
}

std::string batch_key(const Batch& batch) {
  std::string key = "n:";
  for (const auto& lookup : batch) {
    key += lookup.key + "|";
  }
  return key;
}

void finish(const BomJob& job) {
  const auto priced = bom::price_bom(job.request, job.answers, job.calls);
  job.respond(cors_json_text(200, bom::compact_text(bom::to_json(priced))));
}

void send_batch(ServiceState& state, const std::string& client, const std::shared_ptr<BomJob>& job,
                Batch batch) {
  std::vector<std::string> numbers;
  for (const auto& lookup : batch) {
    numbers.push_back(lookup.number);
  }
  const std::string key = batch_key(batch);
  state.upstream.call(
      key,
      [api_key = state.api_key, numbers = std::move(numbers), batch] {
        return batch_outcome(mouser::search_part_numbers(api_key, numbers), batch);
      },
      [&state](const CallOutcome& outcome) {
        if (outcome.answer) {
          for (auto& [part_key, answer] : answers_in(*outcome.answer)) {
            state.parts.store(part_key, CachedPart{std::move(answer.offer)});
          }
          keep_rows(state, outcome.keep);
        }
      },
      [&state, job, batch](const CallOutcome& outcome) {
        job->calls += outcome.called ? 1U : 0U;
        if (outcome.answer) {
          for (auto& [part_key, answer] : answers_in(*outcome.answer)) {
            job->answers.insert_or_assign(part_key, std::move(answer));
          }
        } else {
          for (const auto& lookup : batch) {
            job->answers.insert_or_assign(lookup.key,
                                          failed_part(state, *job, lookup, outcome.answer.error()));
          }
        }
        if (--job->batches_out == 0) {
          finish(*job);
        }
      },
      client);
}

void send_batches(ServiceState& state, const std::string& client,
                  const std::shared_ptr<BomJob>& job, std::vector<bom::Lookup> misses) {
  auto batches = bom::batches_of(misses, mouser::part_numbers_per_call);
  job->batches_out = batches.size();
  if (batches.empty()) {
    finish(*job);
    return;
  }
  for (auto& batch : batches) {
    send_batch(state, client, job, std::move(batch));
  }
}

using KeptOffers = std::unordered_map<std::string, upstream::KeptOffer>;

// The parts the answer store keeps: a fresh one is this BOM's answer with no call, and an older
// one waits in case Mouser cannot answer.
void look_in_store(ServiceState& state, const std::string& client,
                   const std::shared_ptr<BomJob>& job, std::vector<bom::Lookup> misses) {
  auto store = state.kept.keeping.store;
  if (!store || misses.empty()) {
    send_batches(state, client, job, std::move(misses));
    return;
  }
  run_then(
      state.workers, state.loop,
      [store, misses] {
        KeptOffers found;
        for (const auto& lookup : misses) {
          if (auto kept = upstream::find_offer(*store, lookup.number)) {
            found.emplace(lookup.key, std::move(*kept));
          }
        }
        return found;
      },
      [&state, client, job, misses = std::move(misses)](KeptOffers found) mutable {
        std::vector<bom::Lookup> to_ask;
        for (auto& lookup : misses) {
          const auto kept = found.find(lookup.key);
          if (kept != found.end() && upstream::is_fresh(kept->second.fetched_at)) {
            state.parts.store(lookup.key, CachedPart{kept->second.offer});
            job->answers.insert_or_assign(lookup.key, bom::PartAnswer{kept->second.offer, {}});
          } else {
            to_ask.push_back(std::move(lookup));
          }
        }
        job->kept = std::move(found);
        send_batches(state, client, job, std::move(to_ask));
      });
}

}  // namespace

void bom_operation(ServiceState& state, const std::string& client, const Json& body,
                   const http::Respond& respond) {
  auto request = bom::read_bom_request(body);
  if (!request) {
    respond(error_response(400, request.error()));
    return;
  }
  auto job = std::make_shared<BomJob>();
  job->respond = respond;
  std::vector<bom::Lookup> misses;
  for (auto& lookup : bom::lookups_of(*request)) {
    if (auto cached = state.parts.lookup(lookup.key)) {
      job->answers.insert_or_assign(lookup.key, bom::PartAnswer{std::move(cached->offer), {}});
    } else {
      misses.push_back(std::move(lookup));
    }
  }
  job->request = std::move(*request);
  if (!misses.empty()) {
    if (auto checked = mouser::key_precheck(state.api_key); !checked) {
      respond(error_response(400, checked.error()));
      return;
    }
  }
  look_in_store(state, client, job, std::move(misses));
}

}  // namespace quarnel::service
