#pragma once
// The JSON Schemas of the tools' results, as tools/list shows them. They use only keywords that
// mean the same in JSON Schema 2020-12 (the protocol's dialect) and draft-07 (what many clients
// still validate with): no $ref, no $defs, nullable members as a list of types.
#include "base/json.hpp"

namespace quarnel::mcp {

// A search: `components`, `count` (Mouser's total), `query`.
Json search_result_schema();

// A part lookup: the search record with `exact_match`.
Json part_result_schema();

// The priced BOM record of the service's `bom` action.
Json priced_bom_schema();

// The health report of the service, or the direct-mode report (`mode` "direct").
Json health_report_schema();

}  // namespace quarnel::mcp
