#pragma once
// The store's reading connection. It is kept apart from the writing one, so that a look-up never
// waits behind a write that is itself waiting for another process's lock; in write-ahead-log
// mode readers are never blocked by writers. Not thread-safe: the store serialises its use.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "store/sqlite.hpp"

namespace quarnel::store {

struct StoredRow {
  std::int64_t fetched_at_ms = 0;
  std::string body;
};

class Reader {
 public:
  // Opens an existing store file (the writer has prepared it).
  static Expected<Reader> open(const std::string& name, std::chrono::milliseconds busy_timeout);

  Expected<std::optional<StoredRow>> find(const std::string& key);
  Expected<std::uint64_t> count();

 private:
  std::string read_failure(int code) const;

  std::string name_;
  // Statements come after their connection, so that they are finalised first.
  Connection connection_;
  Statement lookup_, count_;
};

}  // namespace quarnel::store
