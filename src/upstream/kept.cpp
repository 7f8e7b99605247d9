#include "upstream/kept.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "base/console.hpp"
#include "base/text.hpp"
#include "mouser/answer_keys.hpp"
#include "mouser/records.hpp"
#include "store/keys.hpp"
#include "store/settings.hpp"
#include "store/timestamp.hpp"
#include "store/warning_throttle.hpp"

namespace quarnel::upstream {
namespace {

store::WarningThrottle& write_warnings() {
  static store::WarningThrottle throttle;
  return throttle;
}

}  // namespace

AnswerKeeping open_keeping(const std::optional<std::filesystem::path>& path) {
  AnswerKeeping keeping;
  keeping.stale_max_age =
      store::stale_max_age_from_environment().value_or(store::default_stale_max_age);
  if (!path) {
    return keeping;
  }
  store::StoreOptions options;
  options.path = *path;
  options.max_bytes = store::store_max_bytes_from_environment().value_or(options.max_bytes);
  auto opened = store::AnswerStore::open(options);
  if (!opened) {
    console::print_warn(opened.error() + " Going on without it.");
    return keeping;
  }
  keeping.store = std::move(*opened);
  return keeping;
}

AnswerKeeping& process_keeping() {
  static AnswerKeeping keeping = open_keeping(store::store_path_from_environment());
  return keeping;
}

std::vector<store::NewAnswer> rows_of(const std::string& key, const std::string& body,
                                      const std::vector<mouser::PartOffer>& offers) {
  std::vector<store::NewAnswer> rows{{key, body, std::chrono::system_clock::now()}};
  auto parts = offer_rows(offers);
  std::ranges::move(parts, std::back_inserter(rows));
  return rows;
}

std::vector<store::NewAnswer> offer_rows(const std::vector<mouser::PartOffer>& offers) {
  const auto now = std::chrono::system_clock::now();
  std::vector<store::NewAnswer> rows;
  for (const auto& offer : offers) {
    const std::string text = json::compact(mouser::to_json(offer));
    for (const auto* number : {&offer.component.mouser_pn, &offer.component.mpn}) {
      const std::string part_key = store::part_key(*number);
      const bool seen =
          std::ranges::any_of(rows, [&](const auto& row) { return row.key == part_key; });
      if (!number->empty() && !seen) {
        rows.push_back({part_key, text, now});
      }
    }
  }
  return rows;
}

void keep(store::AnswerStore& store, const std::vector<store::NewAnswer>& rows) {
  if (rows.empty()) {
    return;
  }
  if (auto written = store.put_many(rows); !written && write_warnings().allow()) {
    console::print_warn(written.error() + " The answer went out all the same.");
  }
}

std::optional<KeptAnswer> find_record(store::AnswerStore& store, const std::string& key) {
  auto row = store.get(key);
  if (!row || !*row) {
    return std::nullopt;  // a store that cannot be read is no worse than an empty one
  }
  const auto value = json::parse((*row)->body);
  if (!value || !mouser::read_search_result(*value)) {
    static_cast<void>(store.erase(key));
    return std::nullopt;
  }
  return KeptAnswer{std::move((*row)->body), (*row)->fetched_at};
}

std::optional<KeptOffer> find_offer(store::AnswerStore& store, const std::string& part_number) {
  const std::string key = store::part_key(part_number);
  auto row = store.get(key);
  if (!row || !*row) {
    return std::nullopt;
  }
  auto value = json::parse((*row)->body);
  auto offer = value ? mouser::read_offer(*value) : Expected<mouser::PartOffer>(fail(""));
  if (!offer) {
    static_cast<void>(store.erase(key));
    return std::nullopt;
  }
  return KeptOffer{std::move(*offer), (*row)->fetched_at};
}

KeptAnswer lookup_record_of(const KeptOffer& kept, const std::string& part_number) {
  mouser::SearchResult result;
  result.components.push_back(kept.offer.component);
  result.count = 1;
  result.exact_match = true;
  result.query = text::trim(part_number);
  return KeptAnswer{json::compact(mouser::to_json(result)), kept.fetched_at};
}

std::optional<KeptAnswer> find_lookup(store::AnswerStore& store, const std::string& part_number) {
  if (auto answer = find_record(store, mouser::lookup_key(part_number))) {
    return answer;
  }
  if (auto offer = find_offer(store, part_number)) {
    return lookup_record_of(*offer, part_number);
  }
  return std::nullopt;
}

std::chrono::seconds age_of(store::FetchTime fetched_at,
                            std::chrono::system_clock::time_point now) {
  const auto age = std::chrono::floor<std::chrono::seconds>(now - fetched_at);
  return std::max(age, std::chrono::seconds::zero());
}

bool is_fresh(store::FetchTime fetched_at, std::chrono::system_clock::time_point now) {
  return now - fetched_at < fresh_for;
}

bool is_within(store::FetchTime fetched_at, std::chrono::seconds max_age,
               std::chrono::system_clock::time_point now) {
  return now - fetched_at <= max_age;
}

std::string stale_body(const KeptAnswer& kept, const std::string& reason) {
  Json record = json::parse(kept.body).value_or(Json::object());
  record["stale"] = Json{{"fetched_at", store::iso8601_utc(kept.fetched_at)}, {"reason", reason}};
  return json::compact(record);
}

namespace {
constexpr std::string_view stale_price_start = "price from ";
}  // namespace

std::string stale_price_note(store::FetchTime fetched_at, const std::string& reason) {
  return std::string(stale_price_start) + store::iso8601_utc(fetched_at) +
         "; Mouser unavailable: " + reason;
}

bool is_stale_price_note(std::string_view warning) {
  return warning.starts_with(stale_price_start);
}

std::optional<std::string> stale_warning(const Json& record) {
  if (!record.is_object()) {
    return std::nullopt;
  }
  const auto stale = record.find("stale");
  if (stale == record.end() || !stale->is_object()) {
    return std::nullopt;
  }
  const auto fetched = stale->find("fetched_at");
  const auto reason = stale->find("reason");
  if (fetched == stale->end() || !fetched->is_string() || reason == stale->end() ||
      !reason->is_string()) {
    return std::nullopt;
  }
  return "answer from " + fetched->get<std::string>() +
         "; Mouser unavailable: " + reason->get<std::string>();
}

}  // namespace quarnel::upstream
