#pragma once
// The persistent answer store: Mouser answers as normalised records, each with the time it was
// fetched, in one SQLite file shared by every quarnel process of the user (the service, the
// one-shot commands, the MCP server). The file stays within a size bound by evicting the least
// recently used answers. Nothing here throws; every failure is a value whose text names the file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "store/settings.hpp"
#include "store/timestamp.hpp"

namespace quarnel::store {

inline constexpr std::uint64_t smallest_max_bytes = 256 * 1024;

struct StoreOptions {
  std::filesystem::path path;
  // On disk, the database and its write-ahead log together.
  std::uint64_t max_bytes = default_max_megabytes * bytes_per_megabyte;
  // How long a write waits for another process's write lock before it is skipped.
  std::chrono::milliseconds busy_timeout{2000};
};

struct StoredAnswer {
  std::string body;
  FetchTime fetched_at;

  bool operator==(const StoredAnswer&) const = default;
};

struct NewAnswer {
  std::string key;
  std::string body;  // the compact JSON text of a normalised record
  std::chrono::system_clock::time_point fetched_at;
};

struct StoreStats {
  std::string path;
  std::uint64_t answers = 0;
  std::uint64_t bytes = 0;  // the database and its write-ahead log as they are on disk
};

class AnswerStore {
 public:
  // Creates a missing file (and missing directories, mode 0700). An unreadable, corrupt or
  // foreign file, or a directory in its place, fails with a reason naming the path, and the
  // file is left as it was. A file that cannot be written to opens read-only: reads work and
  // every write fails.
  static Expected<std::unique_ptr<AnswerStore>> open(const StoreOptions& options);

  ~AnswerStore();
  AnswerStore(const AnswerStore&) = delete;
  AnswerStore& operator=(const AnswerStore&) = delete;

  // The answer stored under the key, marked as used. Reads never wait for writers. A row whose
  // time is out of range is deleted and reported absent.
  Expected<std::optional<StoredAnswer>> get(const std::string& key);

  // Stores or replaces one answer; the time is kept to the millisecond.
  Status put(std::string_view key, std::string_view body,
             std::chrono::system_clock::time_point fetched_at);

  // Stores several answers in one transaction (an answer and its parts), then evicts the least
  // recently used answers beyond the size bound. Either every answer is stored or none. When
  // another process holds the write lock past the busy time-out, nothing is stored and the
  // failure says so; the store stays usable.
  Status put_many(std::span<const NewAnswer> answers);

  // Deletes the answer, if there is one (a row whose body does not read as a record).
  Status erase(std::string_view key);

  Expected<StoreStats> stats();

  const std::filesystem::path& path() const;
  bool read_only() const;

 private:
  struct State;
  explicit AnswerStore(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace quarnel::store
