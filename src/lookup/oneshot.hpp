#pragma once
// The one-shot commands: `search`, `part` and `health`, through a backend or, with none
// reachable, straight to Mouser with the caller's own key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "mouser/records.hpp"

namespace quarnel::lookup {

struct SearchArgs {
  std::string keyword;
  std::uint32_t limit = 10;
  bool in_stock_only = false;
  std::optional<std::string> api;
};

struct PartArgs {
  std::string part_number;
  std::optional<std::string> api;
};

struct HealthArgs {
  std::optional<std::string> api;
};

// "OK: " and the summary as one line on standard error, the label coloured on a terminal.
void print_ok_on_stderr(std::string_view summary);

Status run_search(const SearchArgs& args);
Status run_part(const PartArgs& args);
Status run_health(const HealthArgs& args);

// On standard error the WARN line of a stale answer and the summary line, then the record as
// indented JSON on standard output.
void print_record(const Json& record);

}  // namespace quarnel::lookup
