#pragma once
// Results the page posted back for eval snippets, by eval id: the newest 500 are kept, the
// oldest posted dropped first, so that a long session cannot fill memory.
#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace quarnel::app::mod {

class EvalResults {
 public:
  static constexpr std::size_t capacity = 500;

  // A result posted again for the same id replaces the old one and counts as the newest.
  void store(const std::string& id, Json result);
  std::optional<Json> find(const std::string& id) const;
  std::size_t size() const { return results_.size(); }

 private:
  struct Entry {
    Json result;
    std::list<std::string>::iterator position;
  };

  std::map<std::string, Entry> results_;
  std::list<std::string> order_;  // ids, oldest posted first
};

}  // namespace quarnel::app::mod
