#include "service/bom_operation.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "bom/money_json.hpp"
#include "bom/pricing.hpp"
#include "mouser/client.hpp"
#include "service/reply.hpp"

namespace quarnel::service {
namespace {

using Batch = std::vector<bom::Lookup>;

// One BOM being priced: what its batches answered so far.
struct BomJob {
  bom::BomRequest request;
  bom::PartAnswers answers;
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
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto& match = answer->matches.at(i);
    parts[batch[i].key] = match ? *match : Json(nullptr);
  }
  return CallOutcome{json::compact(parts), answer->parts_returned};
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
        }
      },
      [job, batch](const CallOutcome& outcome) {
        job->calls += outcome.called ? 1U : 0U;
        if (outcome.answer) {
          for (auto& [part_key, answer] : answers_in(*outcome.answer)) {
            job->answers.insert_or_assign(part_key, std::move(answer));
          }
        } else {
          for (const auto& lookup : batch) {
            job->answers.insert_or_assign(lookup.key,
                                          bom::PartAnswer{std::nullopt, outcome.answer.error()});
          }
        }
        if (--job->batches_out == 0) {
          finish(*job);
        }
      },
      client);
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

}  // namespace quarnel::service
