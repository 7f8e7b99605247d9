#include "store/answer_store.hpp"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "store/location.hpp"
#include "store/reader.hpp"
#include "store/writer.hpp"

namespace quarnel::store {
namespace {

// Reads note their uses in memory and the next write records them, so that a read never waits
// for the write lock. A process that reads far more than it writes forgets its oldest uses.
constexpr std::size_t most_pending_uses = 4096;

std::uint64_t file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

// One connection for reads and one for writes, each behind its own lock: a store operation
// takes microseconds, far less than the Mouser calls of the threads that share it.
struct AnswerStore::State {
  std::filesystem::path path;
  std::string name;
  SizeBound bound;

  std::mutex writer_mutex;
  Writer writer;

  std::mutex reader_mutex;
  Reader reader;

  std::mutex uses_mutex;
  std::vector<std::string> pending_uses;

  void note_use(const std::string& key) {
    const std::lock_guard lock(uses_mutex);
    if (pending_uses.size() >= most_pending_uses) {
      pending_uses.erase(pending_uses.begin(),
                         pending_uses.begin() + static_cast<std::ptrdiff_t>(most_pending_uses / 2));
    }
    pending_uses.push_back(key);
  }

  std::vector<std::string> take_pending_uses() {
    const std::lock_guard lock(uses_mutex);
    return std::exchange(pending_uses, {});
  }

  Status write(std::span<const NewAnswer> answers) {
    const std::lock_guard lock(writer_mutex);
    return writer.write(take_pending_uses(), answers);
  }
};

AnswerStore::AnswerStore(std::unique_ptr<State> state) : state_(std::move(state)) {}

AnswerStore::~AnswerStore() {
  // The uses noted since the last write would otherwise be lost with the process.
  (void)state_->write({});
}

Expected<std::unique_ptr<AnswerStore>> AnswerStore::open(const StoreOptions& options) {
  auto state = std::make_unique<State>();
  state->path = options.path;
  state->name = options.path.string();
  state->bound = bound_for(options.max_bytes);
  const auto refuse = [&](const std::string& reason) {
    return fail("The answer store " + state->name + " cannot be used: " + reason + ".");
  };
  if (options.max_bytes < smallest_max_bytes) {
    return refuse("a size bound of " + std::to_string(options.max_bytes) +
                  " bytes is too small (at least " + std::to_string(smallest_max_bytes) + ")");
  }
  if (auto ready = prepare_location(options.path); !ready) {
    return refuse(ready.error());
  }
  auto writer = Writer::open(state->name, options.busy_timeout, state->bound);
  if (!writer) {
    return refuse(writer.error());
  }
  state->writer = std::move(*writer);
  auto reader = Reader::open(state->name, options.busy_timeout);
  if (!reader) {
    return refuse(reader.error());
  }
  state->reader = std::move(*reader);
  return std::unique_ptr<AnswerStore>(new AnswerStore(std::move(state)));
}

Expected<std::optional<StoredAnswer>> AnswerStore::get(const std::string& key) {
  Expected<std::optional<StoredRow>> row;
  {
    const std::lock_guard lock(state_->reader_mutex);
    row = state_->reader.find(key);
  }
  if (!row) {
    return fail(row.error());
  }
  if (!row->has_value()) {
    return std::nullopt;
  }
  const FetchTime fetched_at{std::chrono::milliseconds((*row)->fetched_at_ms)};
  if (fetched_at < earliest_fetch_time || fetched_at > latest_fetch_time) {
    (void)erase(key);
    return std::nullopt;
  }
  state_->note_use(key);
  return StoredAnswer{std::move((*row)->body), fetched_at};
}

Status AnswerStore::put(std::string_view key, std::string_view body,
                        std::chrono::system_clock::time_point fetched_at) {
  const NewAnswer answer{std::string(key), std::string(body), fetched_at};
  return put_many(std::span(&answer, 1));
}

Status AnswerStore::put_many(std::span<const NewAnswer> answers) {
  // One answer may take at most a quarter of the room, so that it never evicts everything.
  for (const auto& answer : answers) {
    if (row_bytes(answer.key, answer.body) > state_->bound.data_bytes / 4) {
      return fail("The answer store " + state_->name + " did not store an answer of " +
                  std::to_string(answer.body.size()) +
                  " bytes: it is too large for the store's size bound.");
    }
  }
  return state_->write(answers);
}

Status AnswerStore::erase(std::string_view key) {
  const std::lock_guard lock(state_->writer_mutex);
  return state_->writer.erase(key);
}

Expected<StoreStats> AnswerStore::stats() {
  Expected<std::uint64_t> answers;
  {
    const std::lock_guard lock(state_->reader_mutex);
    answers = state_->reader.count();
  }
  if (!answers) {
    return fail(answers.error());
  }
  auto log = state_->path;
  log += "-wal";
  return StoreStats{state_->name, *answers, file_bytes(state_->path) + file_bytes(log)};
}

const std::filesystem::path& AnswerStore::path() const {
  return state_->path;
}

bool AnswerStore::read_only() const {
  return state_->writer.read_only();
}

}  // namespace quarnel::store
