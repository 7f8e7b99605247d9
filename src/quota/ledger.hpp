#pragma once
// What processes sharing one Mouser key must know of each other's calls beyond the day's
// figures: when the last minute's calls started (for pacing across processes), the text of the
// day's quota answer (for refusing further calls with Mouser's own words) and the calls made
// today for each client of the service (its fair share). Kept in a file beside the state file,
// so that the state file itself keeps its exact form.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::quota {

struct Ledger {
  std::string date_ct;                     // the day `quota_error` and `client_calls` belong to
  std::optional<std::string> quota_error;  // Mouser's text of the day's first quota answer
  std::vector<std::int64_t> call_starts;   // milliseconds since the epoch, oldest first
  std::map<std::string, std::uint64_t> client_calls;  // Mouser calls made for each client today

  bool operator==(const Ledger&) const = default;
};

// Compact JSON. Reading never fails: anything unreadable is an empty ledger.
std::string ledger_text(const Ledger& ledger);
Ledger parse_ledger(std::string_view text);

// The ledger's file for a state file: the same path with ".calls" appended.
std::string ledger_path(const std::string& state_file);

}  // namespace quarnel::quota
