#include "mouser/client.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/env.hpp"
#include "base/text.hpp"
#include "http/client.hpp"
#include "mouser/normalise.hpp"
#include "mouser/offer.hpp"

namespace quarnel::mouser {
namespace {

constexpr std::chrono::milliseconds request_limit{15'000};
constexpr std::uint32_t max_records = 50;
constexpr std::uint32_t lookup_records = 5;

// The member's value, or nothing when the value is no object or lacks the member.
const Json* member(const Json& value, std::string_view name) {
  if (!value.is_object()) {
    return nullptr;
  }
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& value, std::string_view name) {
  const Json* found = member(value, name);
  if (found == nullptr || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

const Json* search_results_member(const Json& answer, std::string_view name) {
  const Json* results = member(answer, "SearchResults");
  return results == nullptr ? nullptr : member(*results, name);
}

// "/SearchResults/Parts" when it is an array; anything else counts as no parts.
const Json* answer_parts(const Json& answer) {
  const Json* parts = search_results_member(answer, "Parts");
  return parts != nullptr && parts->is_array() ? parts : nullptr;
}

// "/SearchResults/NumberOfResult" when it is a non-negative integer, else 0.
std::uint64_t answer_total(const Json& answer) {
  const Json* total = search_results_member(answer, "NumberOfResult");
  if (total == nullptr) {
    return 0;
  }
  if (total->is_number_unsigned()) {
    return total->get<std::uint64_t>();
  }
  if (total->is_number_integer() && total->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(total->get<std::int64_t>());
  }
  return 0;
}

Json keyword_request(std::string_view keyword, std::uint32_t records, InStockOnly in_stock) {
  const Json request{
      {"keyword", text::trim(keyword)},
      {"records", std::clamp<std::uint32_t>(records, 1, max_records)},
      {"searchOptions", in_stock == InStockOnly::yes ? "InStock" : ""},
      {"searchWithYourSignUpLanguage", ""},
      {"startingRecord", 0},
  };
  return Json{{"SearchByKeywordRequest", request}};
}

// An HTTP error status: the first error's code and message when Mouser gave either.
std::string http_error_text(long status, std::string_view body) {
  const Json answer = json::parse(body).value_or(Json::object());
  const Json* errors = member(answer, "Errors");
  std::string code;
  std::string message;
  if (errors != nullptr && errors->is_array() && !errors->empty()) {
    code = text_member(errors->front(), "Code").value_or("");
    message = text_member(errors->front(), "Message").value_or("");
  }
  const std::string head = "Mouser API HTTP " + std::to_string(status);
  if (code.empty() && message.empty()) {
    return head;
  }
  return text::trim(head + " \u2014 " + code + " " + message);
}

// One text per element of a non-empty `Errors` array. The exhausted-quota answer carries a
// null `Message` and only its `Code` ("TooManyRequests"), so the code stands in for a message
// that is not text.
std::optional<std::string> answer_error_messages(const Json& answer) {
  const Json* errors = member(answer, "Errors");
  if (errors == nullptr || !errors->is_array() || errors->empty()) {
    return std::nullopt;
  }
  std::string joined;
  bool first = true;
  for (const auto& element : *errors) {
    auto text = text_member(element, "Message");
    if (!text) {
      text = text_member(element, "Code");
    }
    if (!text) {
      continue;
    }
    if (!first) {
      joined += "; ";
    }
    joined += *text;
    first = false;
  }
  return joined;
}

// Mouser's own number is checked before the manufacturer's, and earlier parts first.
std::optional<Json> match_part(const Json& parts, std::string_view number) {
  const std::string needle = text::to_lower(text::trim(number));
  if (needle.empty()) {
    return std::nullopt;
  }
  for (const char* name : {"MouserPartNumber", "ManufacturerPartNumber"}) {
    for (const auto& part : parts) {
      if (text::to_lower(text::trim(text_member(part, name).value_or(""))) == needle) {
        return part;
      }
    }
  }
  return std::nullopt;
}

Expected<Json> send_request(std::string_view api_key, std::string_view path, std::string body) {
  http::ClientRequest request;
  request.method = "POST";
  // Mouser takes the key in the query as it is. A transport failure is named by its class only,
  // so this URL never reaches an error text.
  request.url = env::mouser_base_url() + std::string(path) + "?apiKey=" + std::string(api_key);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = std::move(body);
  request.timeout = request_limit;

  auto response = http::fetch(request);
  if (!response) {
    return fail("Mouser transport error: " +
                std::string(http::failure_class_text(response.error().kind)));
  }
  if (response->status >= 400) {
    return fail(http_error_text(response->status, response->body));
  }
  auto answer = json::parse(response->body);
  if (!answer) {
    return fail("Mouser API JSON parse failed: " + answer.error());
  }
  if (auto messages = answer_error_messages(*answer)) {
    return fail("Mouser API: " + *messages);
  }
  return std::move(*answer);
}

}  // namespace

Status key_precheck(std::string_view api_key) {
  if (api_key.empty()) {
    return fail("MOUSER_API_KEY is not set");
  }
  return {};
}

Status search_precheck(std::string_view api_key, std::string_view keyword) {
  if (text::trim(keyword).empty()) {
    return fail("keyword is required");
  }
  return key_precheck(api_key);
}

Status part_precheck(std::string_view api_key, std::string_view part_number) {
  if (text::trim(part_number).empty()) {
    return fail("partNumber is required");
  }
  return key_precheck(api_key);
}

bool is_quota_message(std::string_view text) {
  const std::string lower = text::to_lower(text);
  return text::contains(lower, "maximum calls per day") || text::contains(lower, "toomanyrequests");
}

Expected<Json> mouser_post(std::string_view api_key, std::string_view path, const Json& body) {
  if (api_key.empty()) {
    return fail("MOUSER_API_KEY is not set");
  }
  auto answer = send_request(api_key, path, json::compact(body));
  if (!answer) {
    // Mouser's texts pass on as written, except for the key, should Mouser echo it back in a
    // message or in a broken body that the JSON reader quotes.
    return fail(text::replace_all(answer.error(), api_key, "***"));
  }
  return answer;
}

Expected<Json> mouser_keyword_request(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t records, InStockOnly in_stock) {
  return mouser_post(api_key, "/search/keyword", keyword_request(keyword, records, in_stock));
}

namespace {

// Every part of the answer as an offer, each normalised once.
std::vector<PartOffer> offers_in(const Json& answer) {
  std::vector<PartOffer> offers;
  if (const Json* parts = answer_parts(answer)) {
    offers.reserve(parts->size());
    for (const auto& part : *parts) {
      offers.push_back(offer_of(part));
    }
  }
  return offers;
}

// Mouser's own number is checked before the manufacturer's, and earlier parts first.
std::optional<std::size_t> exact_match_in(const std::vector<PartOffer>& offers,
                                          const std::string& part_number) {
  const std::string needle = text::to_lower(part_number);
  for (std::size_t i = 0; i < offers.size(); ++i) {
    const Component& part = offers[i].component;
    if (text::to_lower(part.mouser_pn) == needle || text::to_lower(part.mpn) == needle) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

Expected<FullAnswer> search_keyword_full(std::string_view api_key, std::string_view keyword,
                                         std::uint32_t limit, InStockOnly in_stock) {
  std::string query = text::trim(keyword);
  if (query.empty()) {
    return fail("keyword is required");
  }
  auto answer = mouser_keyword_request(api_key, query, limit, in_stock);
  if (!answer) {
    return fail(answer.error());
  }
  FullAnswer full{{}, offers_in(*answer)};
  full.result.components.reserve(full.offers.size());
  for (const auto& offer : full.offers) {
    full.result.components.push_back(offer.component);
  }
  full.result.count = answer_total(*answer);
  full.result.query = std::move(query);
  return full;
}

Expected<SearchResult> search_keyword(std::string_view api_key, std::string_view keyword,
                                      std::uint32_t limit, InStockOnly in_stock) {
  auto full = search_keyword_full(api_key, keyword, limit, in_stock);
  if (!full) {
    return fail(full.error());
  }
  return std::move(full->result);
}

Expected<FullAnswer> lookup_part_full(std::string_view api_key, std::string_view part_number) {
  std::string query = text::trim(part_number);
  if (query.empty()) {
    return fail("partNumber is required");
  }
  auto answer = mouser_keyword_request(api_key, query, lookup_records, InStockOnly::no);
  if (!answer) {
    return fail(answer.error());
  }
  FullAnswer full{{}, offers_in(*answer)};
  full.result.query = query;
  full.result.count = 0;
  full.result.exact_match = false;
  if (full.offers.empty()) {
    return full;
  }
  const auto match = exact_match_in(full.offers, query);
  full.result.exact_match = match.has_value();
  full.result.components.push_back(full.offers[match.value_or(0)].component);
  full.result.count = 1;
  return full;
}

Expected<SearchResult> lookup_part(std::string_view api_key, std::string_view part_number) {
  auto full = lookup_part_full(api_key, part_number);
  if (!full) {
    return fail(full.error());
  }
  return std::move(full->result);
}

Expected<PartNumberAnswer> search_part_numbers(std::string_view api_key,
                                               const std::vector<std::string>& numbers) {
  std::string joined;
  for (const auto& number : numbers) {
    joined += (joined.empty() ? "" : "|") + text::trim(number);
  }
  const Json request{
      {"SearchByPartRequest", {{"mouserPartNumber", joined}, {"partSearchOptions", "Exact"}}}};
  auto answer = mouser_post(api_key, "/search/partnumber", request);
  if (!answer) {
    return fail(answer.error());
  }
  PartNumberAnswer result;
  const Json* parts = answer_parts(*answer);
  result.parts_returned = parts == nullptr ? 0 : parts->size();
  for (const auto& number : numbers) {
    result.matches.push_back(parts == nullptr ? std::nullopt : match_part(*parts, number));
  }
  return result;
}

Expected<std::uint64_t> test_query(std::string_view api_key) {
  auto answer = mouser_keyword_request(api_key, "resistor", 1, InStockOnly::no);
  if (!answer) {
    return fail(answer.error());
  }
  return answer_total(*answer);
}

bool is_daily_quota_answer(std::string_view text) {
  return text.starts_with("Mouser API: ") && is_quota_message(text);
}

}  // namespace quarnel::mouser
