#pragma once
// What is kept of Mouser's answers beyond the memory cache, in the answer store: every
// successful answer as its record, and each part of it under its Mouser and manufacturer part
// numbers. A kept answer younger than ten minutes stands in for a Mouser call wherever it comes
// from; an older one, up to QUARNEL_STALE_MAX_AGE, stands in when Mouser cannot answer, marked
// as stale. Used by the service (on its workers) and by direct mode alike.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "mouser/offer.hpp"
#include "store/answer_store.hpp"

namespace quarnel::upstream {

// An answer stands in for a Mouser call while it is younger than this.
inline constexpr std::chrono::minutes fresh_for{10};

struct KeptAnswer {
  std::string body;  // the record's compact JSON text
  store::FetchTime fetched_at;
};

struct KeptOffer {
  mouser::PartOffer offer;
  store::FetchTime fetched_at;
};

// The store a process uses and how old an answer it may show in Mouser's stead.
struct AnswerKeeping {
  std::shared_ptr<store::AnswerStore> store;  // nothing: no store
  std::chrono::seconds stale_max_age = store::default_stale_max_age;
};

// Opens the store at `path` (nothing: off). A file that cannot be used gets one WARN line
// naming it and the reason, and the process goes on without a store.
AnswerKeeping open_keeping(const std::optional<std::filesystem::path>& path);

// The store of this process from QUARNEL_STORE and the other settings, opened on first use.
AnswerKeeping& process_keeping();

// The rows an answer is kept as: its record under `key`, and each offer under the part keys of
// its Mouser and its manufacturer part number.
std::vector<store::NewAnswer> rows_of(const std::string& key, const std::string& body,
                                      const std::vector<mouser::PartOffer>& offers);

// The rows of offers alone, as a BOM's part-number lookups keep them.
std::vector<store::NewAnswer> offer_rows(const std::vector<mouser::PartOffer>& offers);

// Writes the rows. The answer has gone out already; a write that fails (a full disk, a
// read-only file, another process holding the lock too long) is one WARN line an hour.
void keep(store::AnswerStore& store, const std::vector<store::NewAnswer>& rows);

// The kept search (or part lookup) record under `key`; a row that does not read as one is
// deleted and counts as none.
std::optional<KeptAnswer> find_record(store::AnswerStore& store, const std::string& key);

// The kept offer of a part number; a row that does not read as one is deleted.
std::optional<KeptOffer> find_offer(store::AnswerStore& store, const std::string& part_number);

// A part lookup's record made of a kept offer of that number: the one component, an exact
// match.
KeptAnswer lookup_record_of(const KeptOffer& kept, const std::string& part_number);

// The kept answer of a part lookup: its own record, else the part as some other answer (a
// search, a BOM) brought it.
std::optional<KeptAnswer> find_lookup(store::AnswerStore& store, const std::string& part_number);

bool is_fresh(store::FetchTime fetched_at,
              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
bool is_within(store::FetchTime fetched_at, std::chrono::seconds max_age,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
std::chrono::seconds age_of(store::FetchTime fetched_at, std::chrono::system_clock::time_point now =
                                                             std::chrono::system_clock::now());

// The record with one member more: "stale": {"fetched_at": ISO 8601 UTC, "reason": text}.
std::string stale_body(const KeptAnswer& kept, const std::string& reason);

// A BOM line priced from a stale offer carries this warning: "price from {fetched_at}; Mouser
// unavailable: {reason}".
std::string stale_price_note(store::FetchTime fetched_at, const std::string& reason);
bool is_stale_price_note(std::string_view warning);

// What a one-shot command says of a stale answer: "answer from {fetched_at}; Mouser
// unavailable: {reason}", from the record's `stale` member; nothing without one.
std::optional<std::string> stale_warning(const Json& record);

}  // namespace quarnel::upstream
