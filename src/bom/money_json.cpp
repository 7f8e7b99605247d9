#include "bom/money_json.hpp"

#include <cstdint>
#include <vector>

namespace quarnel::bom {
namespace {

// 'D', for decimal.
constexpr std::uint64_t decimal_subtype = 0x44;

bool is_decimal_leaf(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == decimal_subtype;
}

std::string leaf_text(const Json& value) {
  const auto& bytes = value.get_binary();
  return {bytes.begin(), bytes.end()};
}

std::string scalar_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write(const Json& value, int indent, int depth, std::string& out);

void write_newline(int indent, int depth, std::string& out) {
  if (indent >= 0) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
  }
}

void write_object(const Json& value, int indent, int depth, std::string& out) {
  if (value.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    out += first ? "" : ",";
    first = false;
    write_newline(indent, depth + 1, out);
    out += scalar_text(Json(key));
    out += indent >= 0 ? ": " : ":";
    write(member, indent, depth + 1, out);
  }
  write_newline(indent, depth, out);
  out += '}';
}

void write_array(const Json& value, int indent, int depth, std::string& out) {
  if (value.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& element : value) {
    out += first ? "" : ",";
    first = false;
    write_newline(indent, depth + 1, out);
    write(element, indent, depth + 1, out);
  }
  write_newline(indent, depth, out);
  out += ']';
}

void write(const Json& value, int indent, int depth, std::string& out) {
  if (is_decimal_leaf(value)) {
    out += leaf_text(value);
  } else if (value.is_object()) {
    write_object(value, indent, depth, out);
  } else if (value.is_array()) {
    write_array(value, indent, depth, out);
  } else {
    out += scalar_text(value);
  }
}

// Builds the value from the reader's events, keeping the text of every non-integer number.
class DecimalKeepingReader {
 public:
  using Binary = Json::binary_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(std::int64_t value) { return add(Json(value)); }
  bool number_unsigned(std::uint64_t value) { return add(Json(value)); }
  bool number_float(double value, const std::string& text) {
    if (auto amount = parse_decimal(text)) {
      return add(decimal_json(*amount));
    }
    return add(Json(value));
  }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Binary& value) { return add(Json::binary(std::move(value))); }
  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Where the next value goes: the root, the open array's end, or the open object's last key.
  Json* add_place() {
    if (open_.empty()) {
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(Json());
      return &container.back();
    }
    return &container[key_];
  }

  bool add(Json value) {
    *add_place() = std::move(value);
    return true;
  }

  bool open(Json container) {
    if (open_.size() >= json::max_depth) {
      error_ = "JSON nested deeper than " + std::to_string(json::max_depth) + " levels";
      return false;
    }
    Json* place = add_place();
    *place = std::move(container);
    open_.push_back(place);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
};

}  // namespace

Json decimal_json(const Decimal& amount) {
  const std::string text = to_string(amount);
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), decimal_subtype);
}

std::optional<Decimal> decimal_of(const Json& value) {
  if (is_decimal_leaf(value)) {
    auto amount = parse_decimal(leaf_text(value));
    return amount ? std::optional<Decimal>(*amount) : std::nullopt;
  }
  if (const auto number = json::whole_number(value)) {
    auto amount = parse_decimal(std::to_string(*number));
    return amount ? std::optional<Decimal>(*amount) : std::nullopt;
  }
  return std::nullopt;
}

std::string compact_text(const Json& value) {
  std::string out;
  write(value, -1, 0, out);
  return out;
}

std::string pretty_text(const Json& value) {
  std::string out;
  write(value, 2, 0, out);
  out += '\n';
  return out;
}

Expected<Json> parse_keeping_decimals(std::string_view text) {
  DecimalKeepingReader reader;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &reader);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  if (!parsed) {
    return fail(reader.error().empty() ? "unreadable JSON" : reader.error());
  }
  return std::move(reader.root());
}

}  // namespace quarnel::bom
