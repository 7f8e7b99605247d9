// The size bound: the database and its log stay within it on disk, and the least recently used
// answers go first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/answer_store.hpp"
#include "store_fixture.hpp"

namespace quarnel::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t bound = 1024 * 1024;

std::string key_of(int i) {
  return "s:key " + std::to_string(i) + ":10:false";
}

// About what a part record takes, and not all alike.
std::string body_of(int i) {
  return R"({"mouser_pn":")" + std::to_string(i) + "\",\"description\":\"" +
         std::string(static_cast<std::size_t>(1500 + (i % 7) * 100), 'd') + "\"}";
}

bool present(AnswerStore& store, int i) {
  auto found = store.get(key_of(i));
  EXPECT_TRUE(found) << found.error();
  return found && found->has_value();
}

std::uint64_t on_disk(const fs::path& path) {
  std::uint64_t bytes = fs::file_size(path);
  auto log = path;
  log += "-wal";
  if (fs::exists(log)) {
    bytes += fs::file_size(log);
  }
  return bytes;
}

TEST(StoreEviction, TheFileAndItsLogStayWithinTheBound) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  auto store = open_or_fail({path, bound});
  ASSERT_TRUE(store);
  constexpr int total = 3000;  // about five times the bound
  for (int i = 0; i < total; ++i) {
    if (i % 10 == 0) {
      // An answer with parts now and then, as a search writes them.
      std::vector<NewAnswer> batch;
      for (int j = 0; j < 10; ++j) {
        batch.push_back({key_of(100'000 + i * 10 + j), body_of(j), at_ms(i)});
      }
      ASSERT_TRUE(store->put_many(batch));
    }
    ASSERT_TRUE(store->put(key_of(i), body_of(i), at_ms(i))) << i;
    if (i % 100 == 0) {
      ASSERT_LE(on_disk(path), bound) << "after " << i << " answers";
    }
  }
  auto stats = store->stats();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_LE(stats->bytes, bound);
  EXPECT_GT(stats->bytes, bound / 2) << "eviction keeps most of the room in use";
  EXPECT_LT(stats->answers, 600u);
  EXPECT_GT(stats->answers, 200u);
  for (int i = total - 50; i < total; ++i) {
    EXPECT_TRUE(present(*store, i)) << "recent answer " << i;
  }
  EXPECT_FALSE(present(*store, 0));
  store.reset();
  EXPECT_LE(on_disk(path), bound) << "after closing";
}

TEST(StoreEviction, TheLeastRecentlyUsedGoFirstAndUsesOutliveAReopen) {
  TempDir dir;
  const StoreOptions options{dir / "answers.sqlite3", bound};
  {
    auto store = open_or_fail(options);
    ASSERT_TRUE(store);
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(store->put(key_of(i), body_of(i), at_ms(i)));
    }
    // Used after they were stored: answers 0 to 49 are now more recent than 50 to 99. The uses
    // are recorded when the store closes.
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(present(*store, i));
    }
  }
  auto store = open_or_fail(options);
  ASSERT_TRUE(store);
  int first_gone = -1;
  for (int i = 100; i < 2000 && first_gone < 0; ++i) {
    ASSERT_TRUE(store->put(key_of(i), body_of(i), at_ms(i)));
    if (store->stats()->answers < static_cast<std::uint64_t>(i + 1)) {
      first_gone = i;
    }
  }
  ASSERT_GE(first_gone, 0) << "the bound was never reached";
  std::vector<int> gone;
  for (int i = 0; i <= first_gone; ++i) {
    if (!present(*store, i)) {
      gone.push_back(i);
    }
  }
  ASSERT_FALSE(gone.empty());
  // From least to most recently used: 50 to 99 (stored, never used since), 0 to 49 (used after
  // them), then the answers stored after the reopening.
  std::vector<int> order;
  for (int i = 50; i < 100; ++i) {
    order.push_back(i);
  }
  for (int i = 0; i <= first_gone; ++i) {
    if (i < 50 || i >= 100) {
      order.push_back(i);
    }
  }
  order.resize(gone.size());
  std::sort(order.begin(), order.end());
  EXPECT_EQ(gone, order) << "the least recently used answers go first";
}

TEST(StoreEviction, AFileOverALowerBoundShrinksOnTheNextWrite) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  {
    auto store = open_or_fail({path, 4 * bound});
    ASSERT_TRUE(store);
    for (int i = 0; i < 1500; ++i) {
      ASSERT_TRUE(store->put(key_of(i), body_of(i), at_ms(i)));
    }
  }
  ASSERT_GT(on_disk(path), 2 * bound);
  auto store = open_or_fail({path, bound});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put(key_of(5000), body_of(5000), at_ms(5000)));
  EXPECT_TRUE(present(*store, 1499));
  EXPECT_TRUE(present(*store, 5000));
  store.reset();
  EXPECT_LE(on_disk(path), bound);
}

TEST(StoreEviction, AnAnswerTooLargeForTheBoundIsNotStored) {
  TempDir dir;
  const fs::path path = dir / "answers.sqlite3";
  auto store = open_or_fail({path, bound});
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->put(key_of(1), body_of(1), at_ms(1)));
  const std::string huge(300'000, 'h');
  const std::vector<NewAnswer> batch = {{key_of(2), body_of(2), at_ms(2)},
                                        {key_of(3), huge, at_ms(3)}};
  auto put = store->put_many(batch);
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error(), "The answer store " + path.string() +
                             " did not store an answer of 300000 bytes: it is too large for the "
                             "store's size bound.");
  EXPECT_TRUE(present(*store, 1));
  EXPECT_FALSE(present(*store, 2)) << "a batch is stored whole or not at all";

  auto tiny = AnswerStore::open({dir / "tiny.sqlite3", 1000});
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error(), "The answer store " + (dir / "tiny.sqlite3").string() +
                              " cannot be used: a size bound of 1000 bytes is too small (at "
                              "least 262144).");
}

}  // namespace
}  // namespace quarnel::store
