#pragma once
// The store's writing connection: it lays out the file, stores answers, records uses and keeps
// the file within its size bound. Not thread-safe: the store serialises its use.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "store/answer_store.hpp"
#include "store/sqlite.hpp"

namespace quarnel::store {

// How the bound is shared between the database and its write-ahead log. The log is
// checkpointed once it reaches an eighth of the bound (at most 4 MiB) and cut back to that size
// afterwards; one transaction may carry it past that before the checkpoint, so twice as much is
// set aside for it.
struct SizeBound {
  std::uint64_t log_bytes = 0;
  std::uint64_t data_bytes = 0;
};
SizeBound bound_for(std::uint64_t max_bytes);

// The size a row is counted at: its text, the key once more in the key index, and the record
// headers and use-index entry.
std::uint64_t row_bytes(std::string_view key, std::string_view body);

class Writer {
 public:
  // Opens or creates the file and makes it ready (see prepare_schema); the error is a clause.
  static Expected<Writer> open(const std::string& name, std::chrono::milliseconds busy_timeout,
                               SizeBound bound);

  // One transaction: the uses noted since the last one (each key becomes the most recently
  // used, in order), the answers, then eviction down to the bound.
  Status write(const std::vector<std::string>& uses, std::span<const NewAnswer> answers);
  Status erase(std::string_view key);

  bool read_only() const { return connection_.read_only(); }

 private:
  Status configure();
  std::string write_failure(int code) const;
  Status check(int code) const;
  Status write_locked(const std::vector<std::string>& uses, std::span<const NewAnswer> answers);
  Status store(const NewAnswer& answer);
  Expected<std::uint64_t> used_bytes();
  Expected<std::size_t> evict(std::uint64_t bytes);
  Status enforce_bound();

  std::string name_;
  std::chrono::milliseconds busy_timeout_{};
  SizeBound bound_;
  std::uint64_t page_size_ = 4096;
  // Statements come after their connection, so that they are finalised first.
  Connection connection_;
  Statement upsert_, touch_, remove_, page_count_, freelist_count_, oldest_, remove_row_, vacuum_;
};

}  // namespace quarnel::store
