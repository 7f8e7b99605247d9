#include "lookup/direct.hpp"

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/env.hpp"
#include "bom/pricing.hpp"
#include "bom/record.hpp"
#include "bom/request.hpp"
#include "mouser/answer_keys.hpp"
#include "mouser/offer.hpp"
#include "quarnel/build_config.hpp"
#include "quota/tracker.hpp"
#include "upstream/kept.hpp"
#include "upstream/metered.hpp"

namespace quarnel::lookup {

std::string direct_mode_key() {
  return env::text("MOUSER_API_KEY").value_or("");
}

namespace {

using KeptLookup = std::function<std::optional<upstream::KeptAnswer>(store::AnswerStore&)>;

Json record_of(const std::string& body) {
  return json::parse(body).value_or(Json::object());
}

// A question answered as the service would: a fresh kept answer costs no call; else Mouser,
// whose answer is kept; should Mouser fail, a kept answer young enough stands in, marked stale.
template <class Call>
Expected<Json> answer_with_store(const std::string& key, const KeptLookup& look, Call&& call) {
  const auto& keeping = upstream::process_keeping();
  const auto kept = keeping.store ? look(*keeping.store) : std::nullopt;
  if (kept && upstream::is_fresh(kept->fetched_at)) {
    return record_of(kept->body);
  }
  auto full = upstream::metered(
      quota::process_tracker(), upstream::process_limits(), std::forward<Call>(call),
      [](const mouser::FullAnswer& answer) { return answer.result.components.size(); });
  if (full) {
    Json record = mouser::to_json(full->result);
    if (keeping.store) {
      upstream::keep(*keeping.store, upstream::rows_of(key, json::compact(record), full->offers));
    }
    return record;
  }
  if (kept && upstream::is_within(kept->fetched_at, keeping.stale_max_age)) {
    return record_of(upstream::stale_body(*kept, full.error()));
  }
  return fail(std::move(full.error()));
}

std::string member_text(const Json& action, const char* name) {
  const auto found = action.find(name);
  return found != action.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// As the service reads them: a non-negative integer keeps its low 32 bits; else 10.
std::uint32_t member_limit(const Json& action) {
  const auto found = action.find("limit");
  if (found != action.end() && found->is_number_unsigned()) {
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
  }
  return 10;
}

mouser::InStockOnly member_in_stock(const Json& action) {
  const auto found = action.find("inStockOnly");
  const bool yes = found != action.end() && found->is_boolean() && found->get<bool>();
  return yes ? mouser::InStockOnly::yes : mouser::InStockOnly::no;
}

Json answer_of(Expected<Json> record) {
  if (!record) {
    return Json{{"error", record.error()}};
  }
  return std::move(*record);
}

using KeptOffers = std::unordered_map<std::string, upstream::KeptOffer>;

// A failed batch's part: an older kept offer, marked, when there is one young enough.
bom::PartAnswer failed_part(const KeptOffers& kept, const bom::Lookup& lookup,
                            const std::string& reason) {
  const auto found = kept.find(lookup.key);
  if (found != kept.end() &&
      upstream::is_within(found->second.fetched_at, upstream::process_keeping().stale_max_age)) {
    return bom::PartAnswer{found->second.offer, std::nullopt,
                           upstream::stale_price_note(found->second.fetched_at, reason)};
  }
  return bom::PartAnswer{std::nullopt, reason};
}

// One batch, metered like every direct call; its answers (kept for later), or for each number
// its failure or an older kept offer.
void look_up_batch(const std::string& key, const std::vector<bom::Lookup>& batch,
                   const KeptOffers& kept, bom::PartAnswers& answers, std::uint64_t& calls) {
  std::vector<std::string> numbers;
  for (const auto& lookup : batch) {
    numbers.push_back(lookup.number);
  }
  bool called = false;
  auto answer = upstream::metered(
      quota::process_tracker(), upstream::process_limits(),
      [&] {
        called = true;
        return mouser::search_part_numbers(key, numbers);
      },
      [](const mouser::PartNumberAnswer& found) { return found.parts_returned; });
  calls += called ? 1U : 0U;
  std::vector<mouser::PartOffer> found;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    bom::PartAnswer part;
    if (!answer) {
      part = failed_part(kept, batch[i], answer.error());
    } else if (const auto& match = answer->matches.at(i)) {
      part.offer = mouser::offer_of(*match);
      found.push_back(*part.offer);
    }
    answers.insert_or_assign(batch[i].key, std::move(part));
  }
  if (const auto& store = upstream::process_keeping().store) {
    upstream::keep(*store, upstream::offer_rows(found));
  }
}

// The parts the store keeps: a fresh one answers its lines with no call; older ones are
// returned, in case Mouser cannot answer.
KeptOffers take_kept_offers(std::vector<bom::Lookup>& lookups, bom::PartAnswers& answers) {
  KeptOffers older;
  const auto& store = upstream::process_keeping().store;
  if (!store) {
    return older;
  }
  std::erase_if(lookups, [&](const bom::Lookup& lookup) {
    auto kept = upstream::find_offer(*store, lookup.number);
    if (!kept) {
      return false;
    }
    if (upstream::is_fresh(kept->fetched_at)) {
      answers.insert_or_assign(lookup.key, bom::PartAnswer{std::move(kept->offer), {}});
      return true;
    }
    older.emplace(lookup.key, std::move(*kept));
    return false;
  });
  return older;
}

}  // namespace

Expected<Json> search_directly(const std::string& keyword, std::uint32_t limit,
                               mouser::InStockOnly in_stock) {
  const std::string api_key = direct_mode_key();
  if (auto checked = mouser::search_precheck(api_key, keyword); !checked) {
    return fail(checked.error());
  }
  const std::string key = mouser::search_key(keyword, limit, in_stock);
  return answer_with_store(
      key, [&](store::AnswerStore& store) { return upstream::find_record(store, key); },
      [&] { return mouser::search_keyword_full(api_key, keyword, limit, in_stock); });
}

Expected<Json> look_up_directly(const std::string& part_number) {
  const std::string api_key = direct_mode_key();
  if (auto checked = mouser::part_precheck(api_key, part_number); !checked) {
    return fail(checked.error());
  }
  return answer_with_store(
      mouser::lookup_key(part_number),
      [&](store::AnswerStore& store) { return upstream::find_lookup(store, part_number); },
      [&] { return mouser::lookup_part_full(api_key, part_number); });
}

Expected<std::uint64_t> ping_directly() {
  const std::string key = direct_mode_key();
  if (auto checked = mouser::key_precheck(key); !checked) {
    return fail(checked.error());
  }
  // The test query's one record is not normalised, so it returns no results to count.
  return upstream::metered(
      quota::process_tracker(), upstream::process_limits(), [&] { return mouser::test_query(key); },
      [](std::uint64_t) { return std::uint64_t{0}; });
}

Json direct_health_report() {
  const bool key_set = !direct_mode_key().empty();
  Json report = {{"mode", "direct"},
                 {"ok", key_set},
                 {"version", std::string(build::version)},
                 {"quota", quota::to_json(quota::process_tracker().quota_snapshot())},
                 {"orbal_alert_configured", env::non_empty("ORBAL_ALERT_WEBHOOK").has_value()}};
  if (!key_set) {
    report["error"] = "MOUSER_API_KEY is not set";
  }
  return report;
}

Expected<bom::PricedBom> price_directly(const bom::BomRequest& request) {
  auto lookups = bom::lookups_of(request);
  const std::string key = direct_mode_key();
  if (!lookups.empty()) {
    if (auto checked = mouser::key_precheck(key); !checked) {
      return fail(checked.error());
    }
  }
  bom::PartAnswers answers;
  const auto kept = take_kept_offers(lookups, answers);
  std::uint64_t calls = 0;
  for (const auto& batch : bom::batches_of(lookups, mouser::part_numbers_per_call)) {
    look_up_batch(key, batch, kept, answers, calls);
  }
  return bom::price_bom(request, answers, calls);
}

Json run_action_directly(const Json& action) {
  const std::string name = action.is_object() ? member_text(action, "action") : std::string();
  if (name == "search") {
    return answer_of(search_directly(member_text(action, "keyword"), member_limit(action),
                                     member_in_stock(action)));
  }
  if (name == "part") {
    return answer_of(look_up_directly(member_text(action, "partNumber")));
  }
  if (name == "health") {
    return direct_health_report();
  }
  if (name == "bom") {
    auto request = bom::read_bom_request(action);
    if (!request) {
      return Json{{"error", request.error()}};
    }
    auto priced = price_directly(*request);
    return priced ? bom::to_json(*priced) : Json{{"error", priced.error()}};
  }
  return Json{{"error", "unknown action: '" + name + "'. Try: search, part, health, bom"}};
}

}  // namespace quarnel::lookup
