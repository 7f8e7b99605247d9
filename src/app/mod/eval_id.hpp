#pragma once
// Ids of eval snippets: "ev" and the wall clock in nanoseconds since the epoch, lower-case hex.
#include <chrono>
#include <string>

namespace quarnel::app::mod {

// A clock before the epoch gives "ev0".
std::string eval_id(std::chrono::system_clock::time_point now);

std::string new_eval_id();

}  // namespace quarnel::app::mod
