#include "service/operations.hpp"

#include "quota/tracker.hpp"

namespace quarnel::service {
namespace {

// Written once and kept as bytes, so a cache hit replies exactly what the first answer did.
std::string store_result(ServiceState& state, const std::string& key,
                         const mouser::SearchResult& result) {
  std::string body = json::compact(mouser::to_json(result));
  state.cache.store(key, body);
  return body;
}

}  // namespace

Expected<std::string> search_operation(ServiceState& state, const std::string& keyword,
                                       std::uint32_t limit, mouser::InStockOnly in_stock) {
  const std::string key = search_key(keyword, limit, in_stock);
  if (auto hit = state.cache.lookup(key)) {
    return std::move(*hit);
  }
  auto result = mouser::search_keyword(state.api_key, keyword, limit, in_stock);
  if (!result) {
    // The client checks only answers below status 400; this sees every failure text.
    if (mouser::is_quota_message(result.error())) {
      quota::report_quota_hit(quota::process_tracker());
    }
    return fail(std::move(result.error()));
  }
  quota::process_tracker().record_search(result->components.size());
  return store_result(state, key, *result);
}

Expected<std::string> part_operation(ServiceState& state, const std::string& part_number) {
  const std::string key = part_key(part_number);
  if (auto hit = state.cache.lookup(key)) {
    return std::move(*hit);
  }
  auto result = mouser::lookup_part(state.api_key, part_number);
  if (!result) {
    return fail(std::move(result.error()));
  }
  return store_result(state, key, *result);
}

}  // namespace quarnel::service
