#include "store/answer_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "store/location.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace quarnel::store {
namespace {

// The bound is shared between the database and its write-ahead log. The log is checkpointed
// once it reaches an eighth of the bound (at most 4 MiB) and cut back to that size afterwards;
// one transaction may carry it past that before the checkpoint, so twice as much is set aside.
struct SizeBound {
  std::uint64_t log_bytes = 0;
  std::uint64_t data_bytes = 0;
};

constexpr std::uint64_t largest_log_bytes = 4 * bytes_per_megabyte;

SizeBound bound_for(std::uint64_t max_bytes) {
  const std::uint64_t log = std::min(max_bytes / 8, largest_log_bytes);
  return {log, max_bytes - 2 * log};
}

// What a row takes beyond its text: the key once more in the key index, the record headers and
// the entry in the use index. Eviction counts rows by this estimate and measures pages after.
constexpr std::uint64_t row_overhead = 64;

std::uint64_t row_bytes(std::string_view key, std::string_view body) {
  return 2 * key.size() + body.size() + row_overhead;
}

// Reads note their uses in memory and the next write records them, so that a read never waits
// for the write lock. A process that reads far more than it writes forgets its oldest uses.
constexpr std::size_t most_pending_uses = 4096;

// Eviction frees an eighth of the data budget at once, so that it does not run on every write;
// the rounds bound the passes in case freed rows leave pages partly in use.
constexpr int most_eviction_rounds = 16;

std::int64_t milliseconds_of(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

std::uint64_t file_bytes(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

bool succeeded(int code) {
  return code == SQLITE_OK || code == SQLITE_DONE;
}

Status prepare_all(Connection& connection,
                   std::initializer_list<std::pair<Statement*, const char*>> statements) {
  for (const auto& [statement, sql] : statements) {
    auto prepared = connection.prepare(sql);
    if (!prepared) {
      return fail(prepared.error());
    }
    *statement = std::move(*prepared);
  }
  return {};
}

Status run_setting(Connection& connection, const std::string& sql) {
  const int code = connection.exec(sql.c_str());
  if (!succeeded(code)) {
    return fail(connection.describe(code));
  }
  return {};
}

}  // namespace

struct AnswerStore::State {
  std::filesystem::path path;
  std::string name;
  SizeBound bound;
  std::uint64_t page_size = 4096;
  std::chrono::milliseconds busy_timeout{};

  // Statements are declared after their connection, so that they are finalised first.
  std::mutex writer_mutex;
  Connection writer;
  Statement upsert, touch, remove, page_count, freelist_count, oldest, remove_row, vacuum;

  std::mutex reader_mutex;
  Connection reader;
  Statement lookup, count;

  std::mutex uses_mutex;
  std::vector<std::string> pending_uses;

  std::string write_failure(int code) const {
    if (primary_code(code) == SQLITE_BUSY) {
      return "The answer store " + name + " stayed locked by another process for its busy " +
             "time-out of " + std::to_string(busy_timeout.count()) +
             " ms; the answer was not stored.";
    }
    return "The answer store " + name + " could not be written: " + writer.describe(code) + ".";
  }

  Status check_write(int code) const {
    if (succeeded(code)) {
      return {};
    }
    return fail(write_failure(code));
  }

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

  Status record_uses(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      const StatementUse use(touch);
      touch.bind(1, key);
      if (auto done = check_write(touch.run()); !done) {
        return done;
      }
    }
    return {};
  }

  Status store(const NewAnswer& answer) {
    const StatementUse use(upsert);
    upsert.bind(1, answer.key);
    upsert.bind(2, milliseconds_of(answer.fetched_at));
    upsert.bind(3, static_cast<std::int64_t>(row_bytes(answer.key, answer.body)));
    upsert.bind(4, answer.body);
    return check_write(upsert.run());
  }

  Expected<std::int64_t> pragma_value(Statement& pragma) {
    const StatementUse use(pragma);
    const int code = pragma.step();
    if (code != SQLITE_ROW) {
      return fail(write_failure(code));
    }
    return pragma.integer(0);
  }

  Expected<std::uint64_t> used_bytes() {
    auto pages = pragma_value(page_count);
    auto free_pages = pragma_value(freelist_count);
    if (!pages || !free_pages) {
      return fail(!pages ? pages.error() : free_pages.error());
    }
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*pages - *free_pages, 0)) * page_size;
  }

  // Deletes the least recently used rows until their estimated size reaches `bytes`; returns
  // how many went.
  Expected<std::size_t> evict(std::uint64_t bytes) {
    std::vector<std::int64_t> rows;
    {
      const StatementUse use(oldest);
      std::uint64_t freed = 0;
      int code = SQLITE_ROW;
      while (freed < bytes && (code = oldest.step()) == SQLITE_ROW) {
        rows.push_back(oldest.integer(0));
        freed += static_cast<std::uint64_t>(std::max<std::int64_t>(oldest.integer(1), 0));
      }
      if (code != SQLITE_ROW && code != SQLITE_DONE) {
        return fail(write_failure(code));
      }
    }
    for (const auto row : rows) {
      const StatementUse use(remove_row);
      remove_row.bind(1, row);
      if (auto done = check_write(remove_row.run()); !done) {
        return fail(done.error());
      }
    }
    return rows.size();
  }

  Status enforce_bound() {
    const std::uint64_t target = bound.data_bytes - bound.data_bytes / 8;
    for (int round = 0; round < most_eviction_rounds; ++round) {
      auto used = used_bytes();
      if (!used) {
        return fail(used.error());
      }
      if (*used <= bound.data_bytes) {
        return {};
      }
      auto evicted = evict(*used - target);
      if (!evicted) {
        return fail(evicted.error());
      }
      const StatementUse use(vacuum);
      if (auto done = check_write(vacuum.run()); !done || *evicted == 0) {
        return done;
      }
    }
    return {};
  }

  Status write_locked(const std::vector<std::string>& uses, std::span<const NewAnswer> answers) {
    if (auto done = record_uses(uses); !done) {
      return done;
    }
    for (const auto& answer : answers) {
      if (auto done = store(answer); !done) {
        return done;
      }
    }
    return enforce_bound();
  }

  // One write transaction: the uses noted since the last one, the answers, then eviction.
  Status write(std::span<const NewAnswer> answers) {
    const std::lock_guard lock(writer_mutex);
    const auto uses = take_pending_uses();
    if (uses.empty() && answers.empty()) {
      return {};
    }
    if (auto begun = check_write(writer.exec("BEGIN IMMEDIATE")); !begun) {
      return begun;
    }
    auto done = write_locked(uses, answers);
    if (done) {
      done = check_write(writer.exec("COMMIT"));
    }
    if (writer.in_transaction()) {
      writer.exec("ROLLBACK");
    }
    return done;
  }

  Status open_writer() {
    auto connection = Connection::open(name, Connection::Mode::read_write_create);
    if (!connection) {
      return fail(connection.error());
    }
    writer = std::move(*connection);
    writer.set_busy_timeout(static_cast<int>(busy_timeout.count()));
    if (auto ready = prepare_schema(writer); !ready) {
      return ready;
    }
    auto size = writer.query_integer("PRAGMA page_size");
    if (!size) {
      return fail(size.error());
    }
    page_size = static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 512));
    const auto checkpoint_pages = std::max<std::uint64_t>(bound.log_bytes / page_size, 1);
    sqlite3_wal_autocheckpoint(writer.handle(), static_cast<int>(checkpoint_pages));
    // Numbers of ours, not text from outside, are all that is written into these settings.
    if (auto set = run_setting(writer, "PRAGMA synchronous = NORMAL"); !set) {
      return set;
    }
    if (auto set =
            run_setting(writer, "PRAGMA journal_size_limit = " + std::to_string(bound.log_bytes));
        !set) {
      return set;
    }
    return prepare_all(
        writer,
        {{&upsert,
          "INSERT INTO answers (key, fetched_at, last_used, bytes, body) VALUES "
          "(?1, ?2, (SELECT coalesce(max(last_used), 0) + 1 FROM answers), ?3, ?4) "
          "ON CONFLICT (key) DO UPDATE SET fetched_at = excluded.fetched_at, "
          "last_used = excluded.last_used, bytes = excluded.bytes, body = excluded.body"},
         {&touch,
          "UPDATE answers SET last_used = (SELECT max(last_used) FROM answers) + 1 WHERE key = ?1"},
         {&remove, "DELETE FROM answers WHERE key = ?1"},
         {&page_count, "PRAGMA page_count"},
         {&freelist_count, "PRAGMA freelist_count"},
         {&oldest, "SELECT rowid, bytes FROM answers ORDER BY last_used"},
         {&remove_row, "DELETE FROM answers WHERE rowid = ?1"},
         {&vacuum, "PRAGMA incremental_vacuum"}});
  }

  Status open_reader() {
    auto connection = Connection::open(name, Connection::Mode::read_write);
    if (!connection) {
      return fail(connection.error());
    }
    reader = std::move(*connection);
    reader.set_busy_timeout(static_cast<int>(busy_timeout.count()));
    if (auto set = run_setting(reader, "PRAGMA query_only = 1"); !set) {
      return set;
    }
    return prepare_all(reader, {{&lookup, "SELECT fetched_at, body FROM answers WHERE key = ?1"},
                                {&count, "SELECT count(*) FROM answers"}});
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
  state->busy_timeout = options.busy_timeout;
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
  if (auto opened = state->open_writer(); !opened) {
    return refuse(opened.error());
  }
  if (auto opened = state->open_reader(); !opened) {
    return refuse(opened.error());
  }
  return std::unique_ptr<AnswerStore>(new AnswerStore(std::move(state)));
}

Expected<std::optional<StoredAnswer>> AnswerStore::get(const std::string& key) {
  std::optional<StoredAnswer> found;
  bool out_of_range = false;
  {
    const std::lock_guard lock(state_->reader_mutex);
    Statement& lookup = state_->lookup;
    const StatementUse use(lookup);
    lookup.bind(1, key);
    const int code = lookup.step();
    if (code == SQLITE_DONE) {
      return std::nullopt;
    }
    if (code != SQLITE_ROW) {
      return fail("The answer store " + state_->name +
                  " could not be read: " + state_->reader.describe(code) + ".");
    }
    const FetchTime fetched_at{std::chrono::milliseconds(lookup.integer(0))};
    out_of_range = fetched_at < earliest_fetch_time || fetched_at > latest_fetch_time;
    if (!out_of_range) {
      found = StoredAnswer{lookup.text(1), fetched_at};
    }
  }
  if (out_of_range) {
    (void)erase(key);
    return std::nullopt;
  }
  state_->note_use(key);
  return found;
}

Status AnswerStore::put(std::string_view key, std::string_view body,
                        std::chrono::system_clock::time_point fetched_at) {
  const NewAnswer answer{std::string(key), std::string(body), fetched_at};
  return put_many(std::span(&answer, 1));
}

Status AnswerStore::put_many(std::span<const NewAnswer> answers) {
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
  Statement& remove = state_->remove;
  const StatementUse use(remove);
  remove.bind(1, key);
  return state_->check_write(remove.run());
}

Expected<StoreStats> AnswerStore::stats() {
  std::int64_t answers = 0;
  {
    const std::lock_guard lock(state_->reader_mutex);
    Statement& count = state_->count;
    const StatementUse use(count);
    const int code = count.step();
    if (code != SQLITE_ROW) {
      return fail("The answer store " + state_->name +
                  " could not be read: " + state_->reader.describe(code) + ".");
    }
    answers = count.integer(0);
  }
  auto log = state_->path;
  log += "-wal";
  return StoreStats{state_->name, static_cast<std::uint64_t>(std::max<std::int64_t>(answers, 0)),
                    file_bytes(state_->path) + file_bytes(log)};
}

const std::filesystem::path& AnswerStore::path() const {
  return state_->path;
}

bool AnswerStore::read_only() const {
  return state_->writer.read_only();
}

}  // namespace quarnel::store
