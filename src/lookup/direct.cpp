#include "lookup/direct.hpp"

#include <utility>

#include "base/env.hpp"
#include "bom/pricing.hpp"
#include "bom/record.hpp"
#include "bom/request.hpp"
#include "mouser/offer.hpp"
#include "quarnel/build_config.hpp"
#include "quota/tracker.hpp"
#include "upstream/metered.hpp"

namespace quarnel::lookup {

std::string direct_mode_key() {
  return env::text("MOUSER_API_KEY").value_or("");
}

namespace {

std::uint64_t components_of(const mouser::SearchResult& result) {
  return result.components.size();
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

Json answer_of(const Expected<mouser::SearchResult>& result) {
  if (!result) {
    return Json{{"error", result.error()}};
  }
  return mouser::to_json(*result);
}

// One batch, metered like every direct call; its answers, or its failure for each number.
void look_up_batch(const std::string& key, const std::vector<bom::Lookup>& batch,
                   bom::PartAnswers& answers, std::uint64_t& calls) {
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
  for (std::size_t i = 0; i < batch.size(); ++i) {
    bom::PartAnswer part;
    if (!answer) {
      part.failure = answer.error();
    } else if (const auto& match = answer->matches.at(i)) {
      part.offer = mouser::offer_of(*match);
    }
    answers.insert_or_assign(batch[i].key, std::move(part));
  }
}

}  // namespace

Expected<mouser::SearchResult> search_directly(const std::string& keyword, std::uint32_t limit,
                                               mouser::InStockOnly in_stock) {
  const std::string key = direct_mode_key();
  if (auto checked = mouser::search_precheck(key, keyword); !checked) {
    return fail(checked.error());
  }
  return upstream::metered(
      quota::process_tracker(), upstream::process_limits(),
      [&] { return mouser::search_keyword(key, keyword, limit, in_stock); }, components_of);
}

Expected<mouser::SearchResult> look_up_directly(const std::string& part_number) {
  const std::string key = direct_mode_key();
  if (auto checked = mouser::part_precheck(key, part_number); !checked) {
    return fail(checked.error());
  }
  return upstream::metered(
      quota::process_tracker(), upstream::process_limits(),
      [&] { return mouser::lookup_part(key, part_number); }, components_of);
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
  const auto lookups = bom::lookups_of(request);
  const std::string key = direct_mode_key();
  if (!lookups.empty()) {
    if (auto checked = mouser::key_precheck(key); !checked) {
      return fail(checked.error());
    }
  }
  bom::PartAnswers answers;
  std::uint64_t calls = 0;
  for (const auto& batch : bom::batches_of(lookups, mouser::part_numbers_per_call)) {
    look_up_batch(key, batch, answers, calls);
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
