// Reading result records from arbitrary JSON text: whatever reads back writes out as JSON text
// that parses and reads again to an equal record.
#include <cstddef>
#include <cstdint>

#include "base/json.hpp"
#include "check.hpp"
#include "mouser/records.hpp"

namespace {

using quarnel::Json;
using quarnel::fuzz::check;
namespace json = quarnel::json;
namespace mouser = quarnel::mouser;

template <class Record, class Reader>
void check_round_trip(const Json& value, Reader read) {
  const auto record = read(value);
  if (!record) {
    check(!record.error().empty(), "a refusal says why");
    return;
  }
  const Json written = mouser::to_json(*record);
  const std::string text = json::compact(written);
  const auto parsed = json::parse(text);
  check(parsed.has_value(), "written text parses");
  check(json::compact(*parsed) == text, "written text lists members in sorted order");
  const auto again = read(*parsed);
  check(again.has_value(), "written text reads back");
  check(*again == *record, "the record reads back equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = json::parse(quarnel::fuzz::as_text(data, size));
  if (!value) {
    return 0;
  }
  check_round_trip<mouser::SearchResult>(*value, mouser::read_search_result);
  check_round_trip<mouser::Component>(*value, mouser::read_component);
  check_round_trip<mouser::PriceTier>(*value, mouser::read_price_tier);
  check_round_trip<mouser::Attribute>(*value, mouser::read_attribute);
  return 0;
}
