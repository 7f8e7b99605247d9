#include "bom/request.hpp"

#include <limits>

#include "base/text.hpp"

namespace quarnel::bom {
namespace {

constexpr std::uint64_t max_count = std::numeric_limits<std::uint32_t>::max();

const Json* member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string text_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A JSON whole number from 1 to 2^32 - 1.
std::optional<std::uint64_t> positive_count(const Json* value) {
  const auto number = value == nullptr ? std::nullopt : json::whole_number(*value);
  if (!number || *number == 0 || *number > max_count) {
    return std::nullopt;
  }
  return number;
}

bool is_separator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';';
}

// "R12" as its letters and its number; nothing unless it is letters then digits.
struct Designator {
  std::string_view prefix;
  std::uint64_t number = 0;
};

std::optional<Designator> designator(std::string_view token) {
  const auto digits = token.find_first_of("0123456789");
  if (digits == std::string_view::npos || token.size() - digits > 9) {
    return std::nullopt;
  }
  Designator result{token.substr(0, digits), 0};
  for (const char c : token.substr(digits)) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    result.number = result.number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  for (const char c : result.prefix) {
    if (c >= '0' && c <= '9') {
      return std::nullopt;
    }
  }
  return result;
}

// "R1-R4" and "R1-4" name 4 parts, in either direction; any other token names one.
std::uint64_t parts_named(std::string_view token) {
  const auto dash = token.find('-');
  if (dash == std::string_view::npos || dash == 0) {
    return 1;
  }
  const auto from = designator(token.substr(0, dash));
  auto to = designator(token.substr(dash + 1));
  if (!from || !to || from->prefix.empty()) {
    return 1;
  }
  if (to->prefix.empty()) {
    to->prefix = from->prefix;
  }
  if (to->prefix != from->prefix) {
    return 1;
  }
  return (from->number > to->number ? from->number - to->number : to->number - from->number) + 1;
}

// The line's own problem, or nothing when it can be priced.
std::optional<std::string> line_problem(const RequestLine& line) {
  if (text::trim(line.part_number).empty()) {
    return "no part number: the line needs a Mouser part number or an MPN";
  }
  if (line.part_number.find('|') != std::string::npos) {
    return "part number '" + line.part_number + "' holds '|', which Mouser reads as a separator";
  }
  return std::nullopt;
}

// The quantity per board: the member, or without it the count of the references.
Expected<std::uint64_t> quantity_of(const Json& entry, const std::string& references) {
  if (const Json* quantity = member(entry, "quantity")) {
    if (auto count = positive_count(quantity)) {
      return *count;
    }
    return fail("quantity must be a whole number from 1 to 4294967295");
  }
  auto counted = count_references(references);
  if (!counted) {
    return fail(counted.error());
  }
  if (*counted == 0) {
    return fail("no quantity and no references to count");
  }
  return *counted;
}

RequestLine read_line(const Json& entry) {
  RequestLine line;
  if (!entry.is_object()) {
    line.error = "a BOM line must be a JSON object";
    return line;
  }
  if (const Json* number = member(entry, "line")) {
    line.line = json::whole_number(*number);
  }
  line.part_number = text_member(entry, "part_number");
  line.references = text_member(entry, "references");
  const Json* dnp = member(entry, "dnp");
  line.skipped = dnp != nullptr && dnp->is_boolean() && dnp->get<bool>();
  auto quantity = quantity_of(entry, line.references);
  if (quantity) {
    line.quantity_per_board = *quantity;
  }
  // A skipped line is reported as it is; nothing about it needs to be right.
  if (line.skipped) {
    return line;
  }
  if (const Json* error = member(entry, "error"); error != nullptr && error->is_string()) {
    line.error = error->get<std::string>();
  } else if (auto problem = line_problem(line)) {
    line.error = std::move(problem);
  } else if (!quantity) {
    line.error = quantity.error();
  }
  if (line.error) {
    line.quantity_per_board.reset();
  }
  return line;
}

}  // namespace

Expected<std::uint64_t> count_references(std::string_view references) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (at < references.size()) {
    if (is_separator(references[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < references.size() && !is_separator(references[end])) {
      ++end;
    }
    count += parts_named(references.substr(at, end - at));
    if (count > max_count) {
      return fail("the references name more than 4294967295 parts");
    }
    at = end;
  }
  return count;
}

Expected<BomRequest> read_bom_request(const Json& body) {
  BomRequest request;
  if (const Json* boards = body.is_object() ? member(body, "boards") : nullptr) {
    auto count = positive_count(boards);
    if (!count) {
      return fail("boards must be a whole number from 1 to 4294967295");
    }
    request.boards = *count;
  }
  const Json* lines = body.is_object() ? member(body, "lines") : nullptr;
  if (lines == nullptr || !lines->is_array()) {
    return fail("lines must be an array of BOM lines");
  }
  if (lines->empty()) {
    return fail("the BOM has no lines");
  }
  if (lines->size() > max_lines) {
    return fail("a BOM may have at most 500 lines; this one has " + std::to_string(lines->size()));
  }
  for (const auto& entry : *lines) {
    request.lines.push_back(read_line(entry));
  }
  return request;
}

std::string part_key(std::string_view part_number) {
  return text::to_lower(text::trim(part_number));
}

}  // namespace quarnel::bom
