#include "store/writer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "store/schema.hpp"

namespace quarnel::store {
namespace {

constexpr std::uint64_t largest_log_bytes = 4 * bytes_per_megabyte;
constexpr std::uint64_t row_overhead = 64;

// Eviction frees an eighth of the data budget at once, so that it does not run on every write;
// the rounds bound the passes when freed rows leave pages partly in use.
constexpr int most_eviction_rounds = 16;

std::int64_t milliseconds_of(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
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

}  // namespace

SizeBound bound_for(std::uint64_t max_bytes) {
  const std::uint64_t log = std::min(max_bytes / 8, largest_log_bytes);
  return {log, max_bytes - 2 * log};
}

std::uint64_t row_bytes(std::string_view key, std::string_view body) {
  return 2 * key.size() + body.size() + row_overhead;
}

Expected<Writer> Writer::open(const std::string& name, std::chrono::milliseconds busy_timeout,
                              SizeBound bound) {
  auto connection = Connection::open(name, Connection::Mode::read_write_create);
  if (!connection) {
    return fail(connection.error());
  }
  Writer writer;
  writer.name_ = name;
  writer.busy_timeout_ = busy_timeout;
  writer.bound_ = bound;
  writer.connection_ = std::move(*connection);
  writer.connection_.set_busy_timeout(static_cast<int>(busy_timeout.count()));
  if (auto ready = prepare_schema(writer.connection_); !ready) {
    return fail(ready.error());
  }
  if (auto configured = writer.configure(); !configured) {
    return fail(configured.error());
  }
  return writer;
}

Status Writer::configure() {
  auto size = connection_.query_integer("PRAGMA page_size");
  if (!size) {
    return fail(size.error());
  }
  page_size_ = static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 512));
  const auto checkpoint_pages = std::max<std::uint64_t>(bound_.log_bytes / page_size_, 1);
  sqlite3_wal_autocheckpoint(connection_.handle(), static_cast<int>(checkpoint_pages));
  // Only numbers of ours go into these settings, never text from outside. A lost write after a
  // power cut costs a Mouser call, so commits need not wait for the disk (checkpoints do).
  const std::string settings = "PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = " +
                               std::to_string(bound_.log_bytes) + ";";
  if (const int code = connection_.exec(settings.c_str()); !succeeded(code)) {
    return fail(connection_.describe(code));
  }
  return prepare_all(
      connection_,
      {{&upsert_,
        "INSERT INTO answers (key, fetched_at, last_used, bytes, body) VALUES "
        "(?1, ?2, (SELECT coalesce(max(last_used), 0) + 1 FROM answers), ?3, ?4) "
        "ON CONFLICT (key) DO UPDATE SET fetched_at = excluded.fetched_at, "
        "last_used = excluded.last_used, bytes = excluded.bytes, body = excluded.body"},
       {&touch_,
        "UPDATE answers SET last_used = (SELECT max(last_used) FROM answers) + 1 WHERE key = ?1"},
       {&remove_, "DELETE FROM answers WHERE key = ?1"},
       {&page_count_, "PRAGMA page_count"},
       {&freelist_count_, "PRAGMA freelist_count"},
       {&oldest_, "SELECT rowid, bytes FROM answers ORDER BY last_used"},
       {&remove_row_, "DELETE FROM answers WHERE rowid = ?1"},
       {&vacuum_, "PRAGMA incremental_vacuum"}});
}

std::string Writer::write_failure(int code) const {
  if (primary_code(code) == SQLITE_BUSY) {
    return "The answer store " + name_ + " stayed locked by another process for its busy " +
           "time-out of " + std::to_string(busy_timeout_.count()) +
           " ms; the answer was not stored.";
  }
  return "The answer store " + name_ + " could not be written: " + connection_.describe(code) + ".";
}

Status Writer::check(int code) const {
  if (succeeded(code)) {
    return {};
  }
  return fail(write_failure(code));
}

Status Writer::write(const std::vector<std::string>& uses, std::span<const NewAnswer> answers) {
  if (uses.empty() && answers.empty()) {
    return {};
  }
  if (auto begun = check(connection_.exec("BEGIN IMMEDIATE")); !begun) {
    return begun;
  }
  auto done = write_locked(uses, answers);
  if (done) {
    done = check(connection_.exec("COMMIT"));
  }
  if (connection_.in_transaction()) {
    connection_.exec("ROLLBACK");
  }
  return done;
}

Status Writer::erase(std::string_view key) {
  const StatementUse use(remove_);
  remove_.bind(1, key);
  return check(remove_.run());
}

Status Writer::write_locked(const std::vector<std::string>& uses,
                            std::span<const NewAnswer> answers) {
  for (const auto& key : uses) {
    const StatementUse use(touch_);
    touch_.bind(1, key);
    if (auto done = check(touch_.run()); !done) {
      return done;
    }
  }
  for (const auto& answer : answers) {
    if (auto done = store(answer); !done) {
      return done;
    }
  }
  return enforce_bound();
}

Status Writer::store(const NewAnswer& answer) {
  const StatementUse use(upsert_);
  upsert_.bind(1, answer.key);
  upsert_.bind(2, milliseconds_of(answer.fetched_at));
  upsert_.bind(3, static_cast<std::int64_t>(row_bytes(answer.key, answer.body)));
  upsert_.bind(4, answer.body);
  return check(upsert_.run());
}

Expected<std::uint64_t> Writer::used_bytes() {
  std::int64_t pages[2] = {0, 0};
  Statement* pragmas[2] = {&page_count_, &freelist_count_};
  for (int i = 0; i < 2; ++i) {
    const StatementUse use(*pragmas[i]);
    if (const int code = pragmas[i]->step(); code != SQLITE_ROW) {
      return fail(write_failure(code));
    }
    pages[i] = pragmas[i]->integer(0);
  }
  return static_cast<std::uint64_t>(std::max<std::int64_t>(pages[0] - pages[1], 0)) * page_size_;
}

Expected<std::size_t> Writer::evict(std::uint64_t bytes) {
  std::vector<std::int64_t> rows;
  {
    const StatementUse use(oldest_);
    std::uint64_t counted = 0;
    int code = SQLITE_ROW;
    while (counted < bytes && (code = oldest_.step()) == SQLITE_ROW) {
      rows.push_back(oldest_.integer(0));
      counted += static_cast<std::uint64_t>(std::max<std::int64_t>(oldest_.integer(1), 0));
    }
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
      return fail(write_failure(code));
    }
  }
  for (const auto row : rows) {
    const StatementUse use(remove_row_);
    remove_row_.bind(1, row);
    if (auto done = check(remove_row_.run()); !done) {
      return fail(done.error());
    }
  }
  return rows.size();
}

// Measured in pages in use (the file's pages less the free ones), which SQLite keeps in the
// header: no scan. Evicted rows' pages go back to the file system by incremental vacuum.
Status Writer::enforce_bound() {
  const std::uint64_t target = bound_.data_bytes - bound_.data_bytes / 8;
  for (int round = 0; round < most_eviction_rounds; ++round) {
    auto used = used_bytes();
    if (!used) {
      return fail(used.error());
    }
    if (*used <= bound_.data_bytes) {
      return {};
    }
    auto evicted = evict(*used - target);
    if (!evicted) {
      return fail(evicted.error());
    }
    const StatementUse use(vacuum_);
    if (auto done = check(vacuum_.run()); !done || *evicted == 0) {
      return done;
    }
  }
  return {};
}

}  // namespace quarnel::store
