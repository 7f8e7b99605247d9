#include "quota/ledger.hpp"

#include "base/json.hpp"

namespace quarnel::quota {
namespace {

// More starts than any rate setting could keep would only be a damaged file.
constexpr std::size_t max_call_starts = 100'000;

std::vector<std::int64_t> read_call_starts(const Json& document) {
  std::vector<std::int64_t> starts;
  const auto found = document.find("call_starts");
  if (found == document.end() || !found->is_array() || found->size() > max_call_starts) {
    return starts;
  }
  for (const auto& start : *found) {
    if (start.is_number_integer()) {
      starts.push_back(start.get<std::int64_t>());
    }
  }
  return starts;
}

std::map<std::string, std::uint64_t> read_client_calls(const Json& document) {
  std::map<std::string, std::uint64_t> calls;
  const auto found = document.find("client_calls");
  if (found == document.end() || !found->is_object() || found->size() > max_call_starts) {
    return calls;
  }
  for (const auto& [client, count] : found->items()) {
    if (count.is_number_unsigned()) {
      calls.emplace(client, count.get<std::uint64_t>());
    }
  }
  return calls;
}

}  // namespace

std::string ledger_text(const Ledger& ledger) {
  return json::compact(
      Json{{"date_ct", ledger.date_ct},
           {"quota_error", ledger.quota_error ? Json(*ledger.quota_error) : Json(nullptr)},
           {"call_starts", ledger.call_starts},
           {"client_calls", ledger.client_calls}});
}

Ledger parse_ledger(std::string_view text) {
  const auto document = json::parse(text);
  if (!document || !document->is_object()) {
    return {};
  }
  Ledger ledger;
  if (const auto day = document->find("date_ct"); day != document->end() && day->is_string()) {
    ledger.date_ct = day->get<std::string>();
  }
  if (const auto error = document->find("quota_error");
      error != document->end() && error->is_string()) {
    ledger.quota_error = error->get<std::string>();
  }
  ledger.call_starts = read_call_starts(*document);
  ledger.client_calls = read_client_calls(*document);
  return ledger;
}

std::string ledger_path(const std::string& state_file) {
  return state_file + ".calls";
}

}  // namespace quarnel::quota
