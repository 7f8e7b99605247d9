#pragma once
#include "base/json.hpp"
#include "mouser/records.hpp"

namespace quarnel::mouser {

// Turns one Mouser part record into a Component. Pure, and never fails: whatever the value,
// every member gets its fallback (empty text, 0, 1, absent).
Component normalise_part(const Json& part);

}  // namespace quarnel::mouser
