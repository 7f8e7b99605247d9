// One file shared by several processes and threads: every write lands, and a write lock held
// too long by someone else skips the write instead of failing anything else.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "store/answer_store.hpp"
#include "store/keys.hpp"
#include "store_fixture.hpp"

namespace quarnel::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr int answers_per_writer = 300;

std::string key_of(int writer, int i) {
  return "s:writer " + std::to_string(writer) + " answer " + std::to_string(i) + ":10:false";
}

std::string body_of(int writer, int i) {
  return R"({"count":)" + std::to_string(writer * 100'000 + i) + "}";
}

// Stores the writer's answers, every tenth with two parts in one transaction, and reads each
// back. Returns the first failure's text, or nothing.
std::string write_answers(AnswerStore& store, int writer) {
  for (int i = 0; i < answers_per_writer; ++i) {
    Status put;
    if (i % 10 == 0) {
      const std::vector<NewAnswer> batch = {
          {key_of(writer, i), body_of(writer, i), at_ms(i)},
          {part_key("PN-" + std::to_string(writer) + "-" + std::to_string(i)), "{}", at_ms(i)},
          {part_key("MPN-" + std::to_string(writer) + "-" + std::to_string(i)), "{}", at_ms(i)}};
      put = store.put_many(batch);
    } else {
      put = store.put(key_of(writer, i), body_of(writer, i), at_ms(i));
    }
    if (!put) {
      return put.error();
    }
    auto found = store.get(key_of(writer, i));
    if (!found || !found->has_value()) {
      return found ? "answer " + std::to_string(i) + " is missing" : found.error();
    }
  }
  return {};
}

void expect_every_answer(const fs::path& path, int writers) {
  auto store = open_or_fail({path});
  ASSERT_TRUE(store);
  for (int writer = 0; writer < writers; ++writer) {
    for (int i = 0; i < answers_per_writer; ++i) {
      auto found = store->get(key_of(writer, i));
      ASSERT_TRUE(found && found->has_value()) << key_of(writer, i);
      EXPECT_EQ((*found)->body, body_of(writer, i));
    }
  }
  EXPECT_EQ(store->stats()->answers,
            static_cast<std::uint64_t>(writers * (answers_per_writer + answers_per_writer / 5)));
}

TEST(StoreSharing, TwoProcessesCreateAndWriteOneFileAtOnce) {
  TempDir dir;
  const fs::path path = dir / "state" / "answers.sqlite3";
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      // Both begin when the parent closes the pipe, so that they open the fresh file together.
      (void)::read(start[0], &go, 1);
      auto store = AnswerStore::open({path});
      const std::string failure = store ? write_answers(**store, writer) : store.error();
      if (!failure.empty()) {
        std::fprintf(stderr, "writer %d: %s\n", writer, failure.c_str());
      }
      std::fflush(stderr);
      ::_exit(failure.empty() ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  expect_every_answer(path, 2);
}

TEST(StoreSharing, ThreadsShareOneStoreAndTwoStoresShareOneFile) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  auto first = open_or_fail({path});
  auto second = open_or_fail({path});
  ASSERT_TRUE(first && second);
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 4; ++writer) {
    threads.emplace_back([&, writer] {
      failures[static_cast<std::size_t>(writer)] =
          write_answers(writer % 2 == 0 ? *first : *second, writer);
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& failure : failures) {
    EXPECT_EQ(failure, "");
  }
  first.reset();
  second.reset();
  expect_every_answer(path, 4);
}

TEST(StoreSharing, AWriteLockHeldTooLongSkipsTheWriteAndNothingElse) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  const StoreOptions options{path, 256 * 1024 * 1024, std::chrono::milliseconds(100)};
  {
    auto store = open_or_fail(options);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->put("kept", "{}", at_ms(1)));
  }
  RawConnection other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK) << other.error();
  {
    auto store = open_or_fail(options);  // opening an existing store writes nothing
    ASSERT_TRUE(store);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto put = store->put("new", "{}", at_ms(2));
      ASSERT_FALSE(put);
      EXPECT_EQ(put.error(), "The answer store " + path.string() +
                                 " stayed locked by another process for its busy time-out of "
                                 "100 ms; the answer was not stored.");
    }
    EXPECT_FALSE(store->erase("kept"));
    EXPECT_TRUE(store->get("kept")->has_value()) << "reads go on while the lock is held";
    EXPECT_EQ(store->stats()->answers, 1u);
    // Closing with a use still to record gives up after the time-out as well.
  }
  ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK) << other.error();
  auto store = open_or_fail(options);
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->put("new", "{}", at_ms(3)));
  EXPECT_TRUE(store->get("new")->has_value());
}

}  // namespace
}  // namespace quarnel::store
