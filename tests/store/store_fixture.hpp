#pragma once
// Helpers of the store tests: a store opened on a real file in a temporary directory, a second
// raw SQLite connection to play the other process, and views of the directory and file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "store/answer_store.hpp"
#include "support/process.hpp"

namespace quarnel::store {

inline std::unique_ptr<AnswerStore> open_or_fail(const StoreOptions& options) {
  auto store = AnswerStore::open(options);
  EXPECT_TRUE(store) << store.error();
  return store ? std::move(*store) : nullptr;
}

inline std::chrono::system_clock::time_point at_ms(std::int64_t milliseconds) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(milliseconds));
}

inline FetchTime fetch_time_ms(std::int64_t milliseconds) {
  return FetchTime(std::chrono::milliseconds(milliseconds));
}

inline std::set<std::string> listing(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A connection of its own, as another process would hold: it takes locks and writes rows
// around the store under test.
class RawConnection {
 public:
  explicit RawConnection(const std::filesystem::path& path) {
    const int code = sqlite3_open(path.c_str(), &db_);
    EXPECT_EQ(code, SQLITE_OK) << sqlite3_errmsg(db_);
  }
  ~RawConnection() { sqlite3_close(db_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Runs fixed SQL of the test; returns SQLite's result code.
  int exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  std::string error() const { return sqlite3_errmsg(db_); }
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace quarnel::store
