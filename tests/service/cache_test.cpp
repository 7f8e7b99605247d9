#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "service/cache.hpp"

namespace quarnel::service {
namespace {

using namespace std::chrono_literals;

// "k7": appended, since g++ 12 at -O3 warns falsely (-Wstringop-overflow) on
// `"k" + std::to_string(7)`.
std::string numbered(std::string_view prefix, int i) {
  return std::string(prefix).append(std::to_string(i));
}

// A clock the test moves by hand.
class CacheTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  ResponseCache cache{[this] { return now; }};
};

TEST_F(CacheTest, ServesTheStoredBytes) {
  EXPECT_EQ(cache.lookup("s:resistor:10:false"), std::nullopt);
  cache.store("s:resistor:10:false", R"({"components":[],"count":0,"query":"resistor"})");
  EXPECT_EQ(cache.lookup("s:resistor:10:false"),
            R"({"components":[],"count":0,"query":"resistor"})");
  EXPECT_EQ(cache.size(), 1U);
  cache.store("s:resistor:10:false", "second");
  EXPECT_EQ(cache.lookup("s:resistor:10:false"), "second");
  EXPECT_EQ(cache.size(), 1U);
}

TEST_F(CacheTest, EvictsTheEarliestStoredWhenFull) {
  for (int i = 0; i < 200; ++i) {
    cache.store(numbered("k", i), numbered("v", i));
    now += 1ms;
    // Using the first entry must not save it: eviction follows storing order.
    EXPECT_EQ(cache.lookup("k0"), "v0");
  }
  EXPECT_EQ(cache.size(), 200U);
  cache.store("k200", "v200");
  EXPECT_EQ(cache.size(), 200U);
  EXPECT_EQ(cache.lookup("k0"), std::nullopt);
  EXPECT_EQ(cache.lookup("k1"), "v1");
  EXPECT_EQ(cache.lookup("k200"), "v200");
  cache.store("k201", "v201");
  EXPECT_EQ(cache.lookup("k1"), std::nullopt);
  EXPECT_EQ(cache.lookup("k2"), "v2");
}

TEST_F(CacheTest, ExpiresAtTenMinutesOnLookup) {
  cache.store("p:a", "a");
  cache.store("p:b", "b");
  now += 599'900ms;
  EXPECT_EQ(cache.lookup("p:a"), "a");
  now += 100ms;
  // Expired entries stay counted until a lookup of their own key removes them.
  EXPECT_EQ(cache.size(), 2U);
  EXPECT_EQ(cache.lookup("p:a"), std::nullopt);
  EXPECT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.lookup("p:a"), std::nullopt);
  // Storing again starts a fresh lifetime.
  cache.store("p:b", "b2");
  now += 599s;
  EXPECT_EQ(cache.lookup("p:b"), "b2");
}

TEST_F(CacheTest, ExpiredEntriesAreEvictedFirst) {
  cache.store("old", "o");
  now += 700s;
  for (int i = 0; i < 199; ++i) {
    cache.store(numbered("k", i), "v");
  }
  EXPECT_EQ(cache.size(), 200U);
  cache.store("new", "n");
  EXPECT_EQ(cache.size(), 200U);
  EXPECT_EQ(cache.lookup("k0"), "v");
  EXPECT_EQ(cache.lookup("new"), "n");
}

TEST(CacheKeyTest, KeepsEveryDifference) {
  using mouser::InStockOnly;
  EXPECT_EQ(search_key("STM32F103", 5, InStockOnly::no), "s:STM32F103:5:false");
  EXPECT_EQ(search_key("a:b", 0, InStockOnly::yes), "s:a:b:0:true");
  EXPECT_EQ(search_key("x", 4294967295U, InStockOnly::no), "s:x:4294967295:false");
  EXPECT_EQ(lookup_key("511-STM32F103RBT6"), "p:511-STM32F103RBT6");

  ResponseCache cache;
  cache.store(search_key("resistor", 10, InStockOnly::no), "hit");
  cache.store(lookup_key("resistor"), "part");
  EXPECT_EQ(cache.lookup(search_key("resistor", 10, InStockOnly::no)), "hit");
  EXPECT_EQ(cache.lookup(lookup_key("resistor")), "part");
  EXPECT_EQ(cache.lookup(search_key("RESISTOR", 10, InStockOnly::no)), std::nullopt);
  EXPECT_EQ(cache.lookup(search_key(" resistor", 10, InStockOnly::no)), std::nullopt);
  EXPECT_EQ(cache.lookup(search_key("resistor", 5, InStockOnly::no)), std::nullopt);
  EXPECT_EQ(cache.lookup(search_key("resistor", 10, InStockOnly::yes)), std::nullopt);
  EXPECT_EQ(cache.lookup(lookup_key("RESISTOR")), std::nullopt);
}

}  // namespace
}  // namespace quarnel::service
