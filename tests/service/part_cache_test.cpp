// The per-part cache with a clock the test moves: ten minutes a part, "not found" kept too,
// and the entry stored earliest evicted when full.
#include "service/part_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::service {
namespace {

using namespace std::chrono_literals;

class PartCacheTest : public ::testing::Test {
 protected:
  CachedPart found(const std::string& mouser_pn) {
    mouser::PartOffer offer;
    offer.component.mouser_pn = mouser_pn;
    return CachedPart{offer};
  }

  std::chrono::steady_clock::time_point now{};
  PartCache cache{[this] { return now; }};
};

TEST_F(PartCacheTest, KeepsFoundAndMissingPartsForTenMinutes) {
  cache.store("lm358", found("595-LM358"));
  cache.store("nothing", CachedPart{});
  now += 599'999ms;
  ASSERT_TRUE(cache.lookup("lm358"));
  EXPECT_EQ(cache.lookup("lm358")->offer->component.mouser_pn, "595-LM358");
  ASSERT_TRUE(cache.lookup("nothing"));
  EXPECT_FALSE(cache.lookup("nothing")->offer);
  EXPECT_FALSE(cache.lookup("LM358"));  // keys are compared as given
  now += 1ms;
  EXPECT_FALSE(cache.lookup("lm358"));
  EXPECT_EQ(cache.size(), 1U);  // the expired entry looked up is gone
}

TEST_F(PartCacheTest, WhenFullTheEarliestStoredGoes) {
  for (std::size_t i = 0; i < part_cache_capacity; ++i) {
    cache.store("p" + std::to_string(i), found("x"));
    now += 1ms;
  }
  cache.lookup("p0");                 // being used does not keep it
  cache.store("p5", found("again"));  // storing a held key again evicts nothing
  EXPECT_EQ(cache.size(), part_cache_capacity);
  cache.store("new", found("y"));
  EXPECT_EQ(cache.size(), part_cache_capacity);
  EXPECT_FALSE(cache.lookup("p0"));
  EXPECT_TRUE(cache.lookup("p1"));
  EXPECT_TRUE(cache.lookup("new"));
  EXPECT_EQ(cache.lookup("p5")->offer->component.mouser_pn, "again");
}

}  // namespace
}  // namespace quarnel::service
