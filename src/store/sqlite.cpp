#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace quarnel::store {
namespace {

bool names_system_failure(int result_code) {
  const int primary = primary_code(result_code);
  return primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
}

}  // namespace

int primary_code(int result_code) {
  return result_code & 0xff;
}

Statement::Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(handle_);
}

void Statement::bind(int index, std::string_view text) {
  // A null pointer would bind SQL NULL, which an empty view may carry.
  const char* data = text.data() == nullptr ? "" : text.data();
  sqlite3_bind_text64(handle_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(handle_, index, value);
}

int Statement::step() {
  return sqlite3_step(handle_);
}

int Statement::run() {
  int code = SQLITE_ROW;
  while (code == SQLITE_ROW) {
    code = step();
  }
  return code;
}

void Statement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
}

bool Statement::is_null(int column) {
  return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

bool Statement::is_integer(int column) {
  return sqlite3_column_type(handle_, column) == SQLITE_INTEGER;
}

std::int64_t Statement::integer(int column) {
  return sqlite3_column_int64(handle_, column);
}

std::string Statement::text(int column) {
  const unsigned char* data = sqlite3_column_text(handle_, column);
  const int size = sqlite3_column_bytes(handle_, column);
  if (data == nullptr || size <= 0) {
    return {};
  }
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  sqlite3_close_v2(handle_);
}

Expected<Connection> Connection::open(const std::string& path, Mode mode) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (mode == Mode::read_write_create) {
    flags |= SQLITE_OPEN_CREATE;
  }
  sqlite3* handle = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  Connection connection(handle);
  if (handle == nullptr) {
    return fail("SQLite could not allocate a connection.");
  }
  if (code != SQLITE_OK) {
    return fail(connection.describe(code));
  }
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  return connection;
}

void Connection::set_busy_timeout(int milliseconds) {
  sqlite3_busy_timeout(handle_, milliseconds);
}

int Connection::exec(const char* sql) {
  return sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr);
}

Expected<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  const int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &handle, nullptr);
  Statement statement(handle);
  if (code != SQLITE_OK) {
    return fail(describe(code));
  }
  return statement;
}

Expected<std::int64_t> Connection::query_integer(const char* sql) {
  auto statement = prepare(sql);
  if (!statement) {
    return fail(statement.error());
  }
  const int code = statement->step();
  if (code != SQLITE_ROW) {
    return fail(describe(code == SQLITE_DONE ? SQLITE_MISMATCH : code));
  }
  return statement->integer(0);
}

std::string Connection::describe(int result_code) const {
  std::string text = handle_ != nullptr && sqlite3_extended_errcode(handle_) == result_code
                         ? sqlite3_errmsg(handle_)
                         : sqlite3_errstr(result_code);
  if (handle_ != nullptr && names_system_failure(result_code)) {
    if (const int error = sqlite3_system_errno(handle_); error != 0) {
      text += " (" + std::generic_category().message(error) + ")";
    }
  }
  return text;
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(handle_) == 0;
}

bool Connection::read_only() const {
  return sqlite3_db_readonly(handle_, "main") == 1;
}

}  // namespace quarnel::store
