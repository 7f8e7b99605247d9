#include "app/mod/eval_results.hpp"

#include <utility>

namespace quarnel::app::mod {

void EvalResults::store(const std::string& id, Json result) {
  if (const auto found = results_.find(id); found != results_.end()) {
    order_.erase(found->second.position);
    results_.erase(found);
  }
  order_.push_back(id);
  results_.emplace(id, Entry{std::move(result), std::prev(order_.end())});
  if (results_.size() > capacity) {
    results_.erase(order_.front());
    order_.pop_front();
  }
}

std::optional<Json> EvalResults::find(const std::string& id) const {
  const auto found = results_.find(id);
  if (found == results_.end()) {
    return std::nullopt;
  }
  return found->second.result;
}

}  // namespace quarnel::app::mod
