#pragma once
// Owners of SQLite's connection and statement handles. SQLite reports every failure as a result
// code, and the store must tell a busy lock, a full disk and a read-only file apart, so the C
// interface is used as it is; these classes only make the handles close themselves.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarnel::store {

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  void bind(int index, std::string_view text);
  void bind(int index, std::int64_t value);
  // SQLITE_ROW, SQLITE_DONE or the failure's result code.
  int step();
  // Steps until done; SQLITE_DONE or the failure's result code.
  int run();
  // Ends the statement's use: its read or write lock goes and its bindings are cleared.
  void reset();

  bool is_null(int column);
  bool is_integer(int column);
  std::int64_t integer(int column);
  std::string text(int column);

 private:
  sqlite3_stmt* handle_ = nullptr;
};

// Resets a statement when the scope it was used in ends, however that happens.
class StatementUse {
 public:
  explicit StatementUse(Statement& statement) : statement_(statement) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() { statement_.reset(); }

 private:
  Statement& statement_;
};

class Connection {
 public:
  enum class Mode { read_write_create, read_write };

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A connection for use by one thread at a time (the caller serialises), in defensive mode
  // and with schema code distrusted, so a planted file cannot run functions through views or
  // triggers.
  static Expected<Connection> open(const std::string& path, Mode mode);

  void set_busy_timeout(int milliseconds);
  // Runs fixed SQL text (never text built from input); SQLITE_OK or the failure's code.
  int exec(const char* sql);
  Expected<Statement> prepare(std::string_view sql);
  // The one integer the statement yields, for the PRAGMA and count queries.
  Expected<std::int64_t> query_integer(const char* sql);
  // The failure's description: SQLite's text, and the system's for I/O failures.
  std::string describe(int result_code) const;

  bool in_transaction() const;
  bool read_only() const;
  sqlite3* handle() const { return handle_; }

 private:
  explicit Connection(sqlite3* handle) : handle_(handle) {}

  sqlite3* handle_ = nullptr;
};

// The primary result code of an extended one (SQLITE_BUSY for SQLITE_BUSY_SNAPSHOT).
int primary_code(int result_code);

}  // namespace quarnel::store
