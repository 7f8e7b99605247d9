#include "store/reader.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace quarnel::store {

Expected<Reader> Reader::open(const std::string& name, std::chrono::milliseconds busy_timeout) {
  auto connection = Connection::open(name, Connection::Mode::read_write);
  if (!connection) {
    return fail(connection.error());
  }
  Reader reader;
  reader.name_ = name;
  reader.connection_ = std::move(*connection);
  reader.connection_.set_busy_timeout(static_cast<int>(busy_timeout.count()));
  if (const int code = reader.connection_.exec("PRAGMA query_only = 1"); code != SQLITE_OK) {
    return fail(reader.connection_.describe(code));
  }
  auto lookup = reader.connection_.prepare("SELECT fetched_at, body FROM answers WHERE key = ?1");
  auto count = reader.connection_.prepare("SELECT count(*) FROM answers");
  if (!lookup || !count) {
    return fail(!lookup ? lookup.error() : count.error());
  }
  reader.lookup_ = std::move(*lookup);
  reader.count_ = std::move(*count);
  return reader;
}

Expected<std::optional<StoredRow>> Reader::find(const std::string& key) {
  const StatementUse use(lookup_);
  lookup_.bind(1, key);
  const int code = lookup_.step();
  if (code == SQLITE_DONE) {
    return std::nullopt;
  }
  if (code != SQLITE_ROW) {
    return fail(read_failure(code));
  }
  return StoredRow{lookup_.integer(0), lookup_.text(1)};
}

Expected<std::uint64_t> Reader::count() {
  const StatementUse use(count_);
  const int code = count_.step();
  if (code != SQLITE_ROW) {
    return fail(read_failure(code));
  }
  return static_cast<std::uint64_t>(std::max<std::int64_t>(count_.integer(0), 0));
}

std::string Reader::read_failure(int code) const {
  return "The answer store " + name_ + " could not be read: " + connection_.describe(code) + ".";
}

}  // namespace quarnel::store
