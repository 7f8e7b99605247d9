// Files the store cannot or must not use, and writes that cannot happen: each is a clear failure
// value naming the file, and the file stays as it was.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "store/answer_store.hpp"
#include "store_fixture.hpp"

namespace quarnel::store {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the work on a thread of its own whose file-permission privileges are dropped, so that
// permission bits hold even when the tests run as root. Capabilities are per thread on Linux;
// the rest of the process keeps its own.
void without_file_privileges(const std::function<void()>& work) {
  std::thread thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    work();
  });
  thread.join();
}

void create_store_with(const fs::path& path, const std::string& key) {
  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put(key, R"({"count":1})", at_ms(1000)));
}

struct ForeignFile {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* reason;
};

TEST(StoreFaults, ForeignOrCorruptFileIsRefusedAndLeftUntouched) {
  const std::string sqlite_magic("SQLite format 3\0", 16);
  const ForeignFile cases[] = {
      {"text", [](const fs::path& p) { write_file(p, "not a database\n"); },
       "file is not a database"},
      {"header then garbage",
       [&](const fs::path& p) { write_file(p, sqlite_magic + std::string(8192, '\xa5')); },
       "file is not a database"},
      {"another program's tables",
       [](const fs::path& p) {
         ASSERT_EQ(RawConnection(p).exec("CREATE TABLE contacts (name TEXT)"), SQLITE_OK);
       },
       "it is an SQLite file of another program"},
      {"another program's id, no tables",
       [](const fs::path& p) {
         ASSERT_EQ(RawConnection(p).exec("PRAGMA application_id = 1234"), SQLITE_OK);
       },
       "it is an SQLite file of another program"},
      {"ours, newer",
       [](const fs::path& p) {
         create_store_with(p, "k");
         ASSERT_EQ(RawConnection(p).exec("PRAGMA user_version = 2"), SQLITE_OK);
       },
       "it was written by a newer quarnel (schema version 2; this one knows up to 1)"},
      {"ours, changed layout",
       [](const fs::path& p) {
         create_store_with(p, "k");
         ASSERT_EQ(RawConnection(p).exec("ALTER TABLE answers ADD COLUMN extra TEXT"), SQLITE_OK);
       },
       "its answers table does not have the layout of schema version 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "answers.sqlite3";
    c.make(path);
    const std::string before = read_file(path);
    const auto names = listing(dir.path());

    auto store = AnswerStore::open({path});
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(),
              "The answer store " + path.string() + " cannot be used: " + c.reason + ".");
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(listing(dir.path()), names);
  }
}

TEST(StoreFaults, DamageInsideTheFileMakesReadsAndWritesFailNotCrash) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  {
    auto store = open_or_fail({path});
    ASSERT_TRUE(store);
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(store->put("k" + std::to_string(i), std::string(500, 'b'), at_ms(i)));
    }
  }
  // Every page but the first (the header and the table of tables) overwritten.
  std::string bytes = read_file(path);
  ASSERT_GT(bytes.size(), 8192u);
  std::fill(bytes.begin() + 4096, bytes.end(), '\xa5');
  write_file(path, bytes);

  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  const std::string prefix = "The answer store " + path.string();
  auto found = store->get("k1");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), prefix + " could not be read: database disk image is malformed.");
  auto put = store->put("new", "{}", at_ms(1));
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().starts_with(prefix + " could not be written: ")) << put.error();
  EXPECT_FALSE(store->stats());
}

TEST(StoreFaults, AnEmptyFileIsTakenAsANewStore) {
  TempDir dir;
  write_file(dir / "answers.sqlite3", "");
  auto store = open_or_fail({dir / "answers.sqlite3"});
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->put("k", "{}", at_ms(1)));
}

TEST(StoreFaults, WhatIsInThePlaceOfTheFileOrItsDirectory) {
  TempDir dir;
  fs::create_directory(dir / "a-directory");
  write_file(dir / "blocker", "a file where a directory should be\n");
  ASSERT_EQ(::mkfifo((dir / "a-fifo").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "a-directory", "it is a directory, not a file"},
      {dir / "a-fifo", "it is not a regular file"},
      {dir / "blocker" / "answers.sqlite3", "it cannot be reached (Not a directory)"},
      {"", "no path was given"},
  };
  for (const auto& [path, reason] : cases) {
    auto store = AnswerStore::open({path});
    ASSERT_FALSE(store) << path;
    EXPECT_EQ(store.error(),
              "The answer store " + path.string() + " cannot be used: " + reason + ".");
  }
  EXPECT_EQ(read_file(dir / "blocker"), "a file where a directory should be\n");
}

TEST(StoreFaults, MissingDirectoriesAreCreatedForTheUserAlone) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path path = dir / "state" / "quarnel" / "answers.sqlite3";
  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  for (const fs::path& created : {dir / "state", dir / "state" / "quarnel"}) {
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << created;
  }
  struct stat info {};
  ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u) << "an existing directory keeps its mode";
  EXPECT_TRUE(store->put("k", "{}", at_ms(1)));
}

TEST(StoreFaults, AnUnreadableFileIsRefusedAndLeftUntouched) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  create_store_with(path, "k");
  const std::string before = read_file(path);
  fs::permissions(path, fs::perms::none);
  without_file_privileges([&] {
    auto store = AnswerStore::open({path});
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "The answer store " + path.string() +
                                 " cannot be used: unable to open database file (Permission "
                                 "denied).");
  });
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(path), before);
}

TEST(StoreFaults, AReadOnlyFileStillAnswersAndEveryWriteFailsCleanly) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  create_store_with(path, "kept");
  fs::permissions(path, fs::perms::owner_read);
  without_file_privileges([&] {
    auto store = open_or_fail({path});
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->read_only());
    EXPECT_TRUE(store->get("kept")->has_value());
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto put = store->put("new", "{}", at_ms(2));
      ASSERT_FALSE(put);
      EXPECT_EQ(put.error(), "The answer store " + path.string() +
                                 " could not be written: attempt to write a readonly database.");
    }
    EXPECT_FALSE(store->erase("kept"));
    EXPECT_TRUE(store->get("kept")->has_value());
    EXPECT_FALSE(store->get("new")->has_value());
  });
}

// Makes writes past a size fail as they do on a full disk (EFBIG instead of ENOSPC, which
// SQLite reports the same way), for this process until the guard ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(StoreFaults, AFullDiskFailsTheWriteAndKeepsWhatWasStored) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put("kept", R"({"count":1})", at_ms(1)));
  const std::string large(2'000'000, 'x');
  {
    const FileSizeLimit limit(512 * 1024);
    auto put = store->put("large", large, at_ms(2));
    ASSERT_FALSE(put);
    EXPECT_TRUE(
        put.error().starts_with("The answer store " + path.string() + " could not be written: "))
        << put.error();
    EXPECT_EQ((*store->get("kept"))->body, R"({"count":1})");
  }
  EXPECT_FALSE(store->get("large")->has_value());
  EXPECT_TRUE(store->put("large", large, at_ms(3))) << "writes work again once there is room";
  EXPECT_TRUE(store->get("large")->has_value());
}

}  // namespace
}  // namespace quarnel::store
