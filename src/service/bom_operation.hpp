#pragma once
// The `bom` action: the body read into lines, each distinct part number answered from the
// per-part cache or looked up in part-number batches of ten, each batch its own Mouser call
// through the service's calls (shared with an identical batch in flight, paced, guarded and
// recorded). A batch that fails marks only its own lines. Answered with the priced BOM once
// every batch is back.
#include "base/json.hpp"
#include "http/server.hpp"
#include "service/state.hpp"

namespace quarnel::service {

void bom_operation(ServiceState& state, const std::string& client, const Json& body,
                   const http::Respond& respond);

}  // namespace quarnel::service
