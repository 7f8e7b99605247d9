#include "bom/record.hpp"

#include "bom/money_json.hpp"

namespace quarnel::bom {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json money_or_null(const std::optional<Decimal>& value) {
  return value ? decimal_json(*value) : Json(nullptr);
}

Json next_break_json(const std::optional<NextBreak>& next) {
  if (!next) {
    return nullptr;
  }
  return Json{{"quantity", next->quantity},
              {"unit_price", decimal_json(next->unit_price)},
              {"extended_price", decimal_json(next->extended_price)}};
}

Json line_json(const PricedLine& line) {
  return Json{{"line", or_null(line.line)},
              {"part_number", line.part_number},
              {"references", line.references},
              {"quantity_per_board", or_null(line.quantity_per_board)},
              {"order_quantity", or_null(line.order_quantity)},
              {"mouser_pn", or_null(line.mouser_pn)},
              {"mpn", or_null(line.mpn)},
              {"manufacturer", or_null(line.manufacturer)},
              {"description", or_null(line.description)},
              {"in_stock", or_null(line.in_stock)},
              {"lead_time", or_null(line.lead_time)},
              {"lifecycle", or_null(line.lifecycle)},
              {"unit_price", money_or_null(line.unit_price)},
              {"extended_price", money_or_null(line.extended_price)},
              {"currency", or_null(line.currency)},
              {"price_break_quantity", or_null(line.price_break_quantity)},
              {"next_break", next_break_json(line.next_break)},
              {"stock_ok", or_null(line.stock_ok)},
              {"suggested_replacement", or_null(line.suggested_replacement)},
              {"warnings", line.warnings},
              {"error", or_null(line.error)}};
}

// Reading: each member by name and kind; the first failure names the member.
class Reader {
 public:
  Reader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  const Json* get(const char* name) {
    if (!object_.is_object()) {
      note(where_ + " is not an object");
      return nullptr;
    }
    const auto found = object_.find(name);
    if (found == object_.end()) {
      note(where_ + " has no member '" + name + "'");
      return nullptr;
    }
    return &*found;
  }

  std::uint64_t count(const char* name) {
    const Json* value = get(name);
    if (value != nullptr) {
      if (auto number = json::whole_number(*value)) {
        return *number;
      }
    }
    wrong(value, name, "a whole number");
    return 0;
  }

  std::string text(const char* name) {
    const Json* value = get(name);
    if (value != nullptr && value->is_string()) {
      return value->get<std::string>();
    }
    wrong(value, name, "text");
    return {};
  }

  Decimal money(const char* name) {
    const Json* value = get(name);
    if (value != nullptr) {
      if (auto amount = decimal_of(*value)) {
        return *amount;
      }
    }
    wrong(value, name, "an exact amount");
    return {};
  }

  template <class T, class Read>
  std::optional<T> nullable(const char* name, Read read) {
    const Json* value = get(name);
    if (value == nullptr || value->is_null()) {
      return std::nullopt;
    }
    return read(name);
  }

  std::optional<std::uint64_t> nullable_count(const char* name) {
    return nullable<std::uint64_t>(name, [this](const char* n) { return count(n); });
  }
  std::optional<std::string> nullable_text(const char* name) {
    return nullable<std::string>(name, [this](const char* n) { return text(n); });
  }
  std::optional<Decimal> nullable_money(const char* name) {
    return nullable<Decimal>(name, [this](const char* n) { return money(n); });
  }
  std::optional<bool> nullable_flag(const char* name) {
    return nullable<bool>(name, [this](const char* n) {
      const Json* value = get(n);
      if (value != nullptr && value->is_boolean()) {
        return value->get<bool>();
      }
      wrong(value, n, "true or false");
      return false;
    });
  }

  std::vector<std::string> texts(const char* name) {
    std::vector<std::string> list;
    const Json* value = get(name);
    if (value == nullptr || !value->is_array()) {
      wrong(value, name, "an array of texts");
      return list;
    }
    for (const auto& element : *value) {
      if (!element.is_string()) {
        wrong(&element, name, "an array of texts");
        return list;
      }
      list.push_back(element.get<std::string>());
    }
    return list;
  }

  const std::optional<std::string>& error() const { return error_; }
  void note(std::string text) {
    if (!error_) {
      error_ = std::move(text);
    }
  }

 private:
  void wrong(const Json* value, const char* name, const char* kind) {
    if (value != nullptr) {
      note(where_ + " member '" + name + "' is not " + kind);
    }
  }

  const Json& object_;
  std::string where_;
  std::optional<std::string> error_;
};

Expected<std::optional<NextBreak>> read_next_break(const Json* value, const std::string& where) {
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  Reader reader(*value, where + " next_break");
  NextBreak next{reader.count("quantity"), reader.money("unit_price"),
                 reader.money("extended_price")};
  if (reader.error()) {
    return fail(*reader.error());
  }
  return next;
}

Expected<PricedLine> read_line(const Json& value, std::size_t index) {
  const std::string where = "line entry " + std::to_string(index + 1);
  Reader reader(value, where);
  PricedLine line;
  line.line = reader.nullable_count("line");
  line.part_number = reader.text("part_number");
  line.references = reader.text("references");
  line.quantity_per_board = reader.nullable_count("quantity_per_board");
  line.order_quantity = reader.nullable_count("order_quantity");
  line.mouser_pn = reader.nullable_text("mouser_pn");
  line.mpn = reader.nullable_text("mpn");
  line.manufacturer = reader.nullable_text("manufacturer");
  line.description = reader.nullable_text("description");
  line.in_stock = reader.nullable_count("in_stock");
  line.lead_time = reader.nullable_text("lead_time");
  line.lifecycle = reader.nullable_text("lifecycle");
  line.unit_price = reader.nullable_money("unit_price");
  line.extended_price = reader.nullable_money("extended_price");
  line.currency = reader.nullable_text("currency");
  line.price_break_quantity = reader.nullable_count("price_break_quantity");
  line.stock_ok = reader.nullable_flag("stock_ok");
  line.suggested_replacement = reader.nullable_text("suggested_replacement");
  line.warnings = reader.texts("warnings");
  line.error = reader.nullable_text("error");
  auto next = read_next_break(reader.get("next_break"), where);
  if (reader.error()) {
    return fail(*reader.error());
  }
  if (!next) {
    return fail(next.error());
  }
  line.next_break = *next;
  return line;
}

Expected<Total> read_total(const Json& value, std::size_t index) {
  Reader reader(value, "total " + std::to_string(index + 1));
  Total total{reader.text("currency"), reader.money("amount"), reader.count("lines")};
  if (reader.error()) {
    return fail(*reader.error());
  }
  return total;
}

template <class T, class Read>
Expected<std::vector<T>> read_list(const Json* list, const char* name, Read read) {
  if (list == nullptr || !list->is_array()) {
    return fail(std::string("the record's member '") + name + "' is not an array");
  }
  std::vector<T> items;
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto item = read(list->at(i), i);
    if (!item) {
      return fail(item.error());
    }
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

LineState state_of(const PricedLine& line) {
  if (line.unit_price) {
    return LineState::priced;
  }
  return line.error ? LineState::unpriced : LineState::skipped;
}

Json to_json(const PricedBom& bom) {
  Json lines = Json::array();
  for (const auto& line : bom.lines) {
    lines.push_back(line_json(line));
  }
  Json totals = Json::array();
  for (const auto& total : bom.totals) {
    totals.push_back(Json{{"currency", total.currency},
                          {"amount", decimal_json(total.amount)},
                          {"lines", total.lines}});
  }
  return Json{{"boards", bom.boards},
              {"lines", std::move(lines)},
              {"totals", std::move(totals)},
              {"lines_priced", bom.lines_priced},
              {"lines_unpriced", bom.lines_unpriced},
              {"lines_skipped", bom.lines_skipped},
              {"mouser_calls", bom.mouser_calls}};
}

Expected<PricedBom> read_priced_bom(const Json& value) {
  Reader reader(value, "the record");
  PricedBom bom;
  bom.boards = reader.count("boards");
  bom.lines_priced = reader.count("lines_priced");
  bom.lines_unpriced = reader.count("lines_unpriced");
  bom.lines_skipped = reader.count("lines_skipped");
  bom.mouser_calls = reader.count("mouser_calls");
  if (reader.error()) {
    return fail(*reader.error());
  }
  auto lines = read_list<PricedLine>(reader.get("lines"), "lines", read_line);
  if (!lines) {
    return fail(lines.error());
  }
  auto totals = read_list<Total>(reader.get("totals"), "totals", read_total);
  if (!totals) {
    return fail(totals.error());
  }
  bom.lines = std::move(*lines);
  bom.totals = std::move(*totals);
  return bom;
}

}  // namespace quarnel::bom
