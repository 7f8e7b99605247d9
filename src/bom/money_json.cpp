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

// Writes one document: scalars go through a single JSON serializer (one per document rather
// than one per value, which would look the locale up every time), containers and decimal
// leaves are laid out here.
class Writer {
 public:
  Writer(std::string& out, int indent)
      : out_(out),
        indent_(indent),
        scalars_(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace) {
  }

  void write(const Json& value, int depth) {
    if (is_decimal_leaf(value)) {
      out_ += leaf_text(value);
    } else if (value.is_object()) {
      write_object(value, depth);
    } else if (value.is_array()) {
      write_array(value, depth);
    } else {
      scalars_.dump(value, false, false, 0);
    }
  }

 private:
  void newline(int depth) {
    if (indent_ >= 0) {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(indent_ * depth), ' ');
    }
  }

  void write_object(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
      out_ += first ? "" : ",";
      first = false;
      newline(depth + 1);
      scalars_.dump(Json(member.key()), false, false, 0);
      out_ += indent_ >= 0 ? ": " : ":";
      write(member.value(), depth + 1);
    }
    newline(depth);
    out_ += '}';
  }

  void write_array(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : value) {
      out_ += first ? "" : ",";
      first = false;
      newline(depth + 1);
      write(element, depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  std::string& out_;
  int indent_;
  nlohmann::detail::serializer<Json> scalars_;
};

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
  Writer(out, -1).write(value, 0);
  return out;
}

std::string pretty_text(const Json& value) {
  std::string out;
  Writer(out, 2).write(value, 0);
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
