#pragma once
// Direct mode: this process calls Mouser itself with MOUSER_API_KEY, within the key's limits
// shared with every other process on the same quota state. For the one-shot commands and the
// stdio MCP server when no backend is reachable.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "bom/pricing.hpp"
#include "bom/request.hpp"
#include "mouser/client.hpp"
#include "mouser/records.hpp"

namespace quarnel::lookup {

// The WARN line of a command that falls back to direct mode.
inline constexpr std::string_view no_backend_warning =
    "No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; calling Mouser API "
    "directly.";

// The key of direct mode: MOUSER_API_KEY, or "" when unset.
std::string direct_mode_key();

// The record of a search or a part lookup, fresh from the answer store or from Mouser, or a kept
// one marked `stale` when Mouser cannot answer.
Expected<Json> search_directly(const std::string& keyword, std::uint32_t limit,
                               mouser::InStockOnly in_stock);

Expected<Json> look_up_directly(const std::string& part_number);

// Mouser's total match count for the test query.
Expected<std::uint64_t> ping_directly();

// The direct-mode report for the `health` action: no service stands behind it, so it tells that
// (`mode` "direct"), whether the key is set, this key's use today from the shared quota state
// and whether the alert webhook is set. It calls nothing: a live test would spend one of the
// day's calls.
Json direct_health_report();

// A BOM priced in this process: its distinct part numbers ten to a call, each call metered.
Expected<bom::PricedBom> price_directly(const bom::BomRequest& request);

// An action of the service's protocol answered in this process, as the service would answer
// it: the record, or {"error": text}.
Json run_action_directly(const Json& action);

}  // namespace quarnel::lookup
