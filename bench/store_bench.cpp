// How fast the answer store answers and writes with 50,000 answers in it, and how large the
// file gets. Run by bench/store (release build); never a test.
//
//   quarnel_store_bench DIRECTORY [ANSWERS] [MAX_MB]
//
// The store is filled the way the service fills it: each miss writes one search answer of ten
// parts together with each part under its Mouser and its manufacturer part number (21 rows).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "store/answer_store.hpp"
#include "store/keys.hpp"

namespace {

using quarnel::Json;
using quarnel::store::AnswerStore;
using quarnel::store::NewAnswer;
using Clock = std::chrono::steady_clock;

constexpr int parts_per_search = 10;
constexpr int rows_per_search = 1 + 2 * parts_per_search;

std::string mouser_pn(int search, int part) {
  return "511-BENCH" + std::to_string(search) + "P" + std::to_string(part);
}

std::string mpn(int search, int part) {
  return "BENCH" + std::to_string(search) + "-" + std::to_string(part) + "TR";
}

// A normalised part record of the usual size (about 1.3 KB).
Json part_record(int search, int part) {
  Json tiers = Json::array();
  for (const int qty : {1, 10, 100, 1000, 2500}) {
    tiers.push_back({{"qty", qty}, {"price", "$" + std::to_string(5.0 / qty)}});
  }
  Json attributes = Json::array();
  for (const char* name : {"Packaging", "Mounting Style", "Package / Case", "Supply Voltage - Max",
                           "Operating Temperature", "Series", "Brand", "Moisture Sensitive"}) {
    attributes.push_back({{"name", name}, {"value", std::string(name) + " value"}});
  }
  return {{"mouser_pn", mouser_pn(search, part)},
          {"mpn", mpn(search, part)},
          {"manufacturer", "STMicroelectronics"},
          {"description", "ARM Microcontrollers - MCU 32-bit Cortex-M3 72MHz 128kB Flash, part " +
                              std::to_string(part)},
          {"category", "ARM Microcontrollers - MCU"},
          {"stock", 12000 + part},
          {"stock_text", "12000 In Stock"},
          {"popularity", "9"},
          {"lead_time", "84 Days"},
          {"unit_price", "$5.00"},
          {"price_tiers", tiers},
          {"min_order", 1},
          {"mult", 1},
          {"rohs", "RoHS Compliant"},
          {"lifecycle", "New Product"},
          {"datasheet_url", "https://www.mouser.com/datasheet/2/389/stm32f103rb-1851128.pdf"},
          {"product_url", "https://www.mouser.com/ProductDetail/" + mouser_pn(search, part)},
          {"image_url", "https://www.mouser.com/images/st/lrg/LQFP_64_t.jpg"},
          {"attributes", attributes}};
}

std::string search_key(int search) {
  return "s:bench keyword " + std::to_string(search) + ":10:false";
}

std::vector<NewAnswer> search_answer(int search, int parts) {
  const auto now = std::chrono::system_clock::now();
  Json components = Json::array();
  std::vector<NewAnswer> rows;
  for (int part = 0; part < parts; ++part) {
    Json record = part_record(search, part);
    const std::string body = quarnel::json::compact(record);
    rows.push_back({quarnel::store::part_key(mouser_pn(search, part)), body, now});
    rows.push_back({quarnel::store::part_key(mpn(search, part)), body, now});
    components.push_back(std::move(record));
  }
  const Json answer = {{"components", components}, {"count", parts}, {"query", "bench"}};
  rows.insert(rows.begin(), {search_key(search), quarnel::json::compact(answer), now});
  return rows;
}

double mebibytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / 1048576.0;
}

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void report(const char* what, std::vector<double> samples) {
  if (samples.empty()) {
    return;
  }
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
  };
  std::printf("%-44s n=%-6zu p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", what, samples.size(),
              at(0.5), at(0.99), samples.back());
}

template <class Work>
double timed(Work&& work) {
  const auto start = Clock::now();
  work();
  return micros(Clock::now() - start);
}

bool check(const quarnel::Status& status) {
  if (!status) {
    std::fprintf(stderr, "store_bench: %s\n", status.error().c_str());
  }
  return status.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quarnel_store_bench DIRECTORY [ANSWERS] [MAX_MB]\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::path(argv[1]) / "answers.sqlite3";
  const int answers = argc > 2 ? std::atoi(argv[2]) : 50'000;
  const std::uint64_t max_mb = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 256;
  const int searches = answers / rows_per_search;
  const quarnel::store::StoreOptions options{path, max_mb * 1024 * 1024};

  auto opened = AnswerStore::open(options);
  if (!opened) {
    std::fprintf(stderr, "store_bench: %s\n", opened.error().c_str());
    return 1;
  }
  auto store = std::move(*opened);

  std::vector<double> fills;
  const double fill_total = timed([&] {
    for (int search = 0; search < searches; ++search) {
      const auto rows = search_answer(search, parts_per_search);
      fills.push_back(timed([&] { check(store->put_many(rows)); }));
    }
  });
  auto stats = store->stats();
  std::printf("filled: %llu answers (%d searches of %d rows) in %.1f s; bound %llu MiB\n",
              static_cast<unsigned long long>(stats ? stats->answers : 0), searches,
              rows_per_search, fill_total / 1e6, static_cast<unsigned long long>(max_mb));
  report("put_many, 1 answer + 20 part rows (fill)", fills);
  std::printf("file after the fill: %.1f MiB on disk (database and log)\n",
              mebibytes(stats ? stats->bytes : 0));

  std::mt19937 random(42);
  std::uniform_int_distribution<int> pick(0, searches - 1);
  std::vector<double> search_hits, part_hits, misses;
  for (int i = 0; i < 20'000; ++i) {
    const int search = pick(random);
    search_hits.push_back(timed([&] { (void)store->get(search_key(search)); }));
    part_hits.push_back(timed([&] { (void)store->get(quarnel::store::part_key(mpn(search, 3))); }));
    misses.push_back(timed([&] { (void)store->get(search_key(searches + i)); }));
  }
  report("get, search answer hit (~14 KB)", search_hits);
  report("get, part hit (~1.3 KB)", part_hits);
  report("get, miss", misses);

  std::vector<double> single_puts, big_puts, per_miss;
  for (int i = 0; i < 2'000; ++i) {
    const auto rows = search_answer(1'000'000 + i, 1);
    single_puts.push_back(
        timed([&] { check(store->put(rows[1].key, rows[1].body, rows[1].fetched_at)); }));
  }
  for (int i = 0; i < 100; ++i) {
    const auto rows = search_answer(2'000'000 + i, 50);
    big_puts.push_back(timed([&] { check(store->put_many(rows)); }));
    // What the service adds to a miss: the look-up that finds nothing, then the write.
    const auto more = search_answer(3'000'000 + i, 50);
    per_miss.push_back(timed([&] {
      (void)store->get(more.front().key);
      check(store->put_many(more));
    }));
  }
  report("put, one part record", single_puts);
  report("put_many, 50-part answer: 1 + 100 rows", big_puts);
  report("store work per miss (get + put_many 101)", per_miss);

  // Reads while another thread writes: reads use a connection of their own and never wait.
  std::vector<double> busy_reads;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      check(store->put_many(search_answer(4'000'000 + i, parts_per_search)));
    }
  });
  for (int i = 0; i < 20'000; ++i) {
    const int search = pick(random);
    busy_reads.push_back(timed([&] { (void)store->get(search_key(search)); }));
  }
  writer.join();
  report("get, search answer hit, while writing", busy_reads);

  std::vector<double> stats_calls;
  for (int i = 0; i < 50; ++i) {
    stats_calls.push_back(timed([&] { (void)store->stats(); }));
  }
  report("stats (count of answers, file sizes)", stats_calls);

  stats = store->stats();
  store.reset();
  const double reopen = timed([&] { opened = AnswerStore::open(options); });
  std::printf(
      "file at the end: %.1f MiB on disk with %llu answers (database and log, open); %.1f MiB "
      "closed\n",
      mebibytes(stats ? stats->bytes : 0),
      static_cast<unsigned long long>(stats ? stats->answers : 0),
      mebibytes(std::filesystem::file_size(path)));
  std::printf("reopen: %.1f ms\n", reopen / 1000);
  return 0;
}
