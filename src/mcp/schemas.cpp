#include "mcp/schemas.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace quarnel::mcp {
namespace {

Json typed(Json type, const char* description) {
  return Json{{"type", std::move(type)}, {"description", description}};
}

Json text(const char* description) {
  return typed("string", description);
}

Json text_or_null(const char* description) {
  return typed(Json::array({"string", "null"}), description);
}

Json whole(const char* description) {
  Json schema = typed("integer", description);
  schema["minimum"] = 0;
  return schema;
}

Json whole_or_null(const char* description) {
  return typed(Json::array({"integer", "null"}), description);
}

Json money_or_null(const char* description) {
  return typed(Json::array({"number", "null"}), description);
}

Json flag(const char* description) {
  return typed("boolean", description);
}

Json list_of(Json items, const char* description) {
  Json schema = typed("array", description);
  schema["items"] = std::move(items);
  return schema;
}

using Members = std::initializer_list<std::pair<const char*, Json>>;

// An object whose listed members are `required`; other members may appear, so that a record
// that gains a member stays valid.
Json record(const char* description, Members members, std::initializer_list<const char*> required) {
  Json properties = Json::object();
  for (const auto& [name, schema] : members) {
    properties[name] = schema;
  }
  Json schema = typed("object", description);
  schema["properties"] = std::move(properties);
  schema["required"] = Json::array();
  for (const char* name : required) {
    schema["required"].push_back(name);
  }
  return schema;
}

Json price_tier_schema() {
  return record("One quantity price break.",
                {{"qty", whole("Order quantity from which this unit price applies.")},
                 {"price", text("Unit price as Mouser writes it, currency symbol included.")}},
                {"qty", "price"});
}

Json attribute_schema() {
  return record("One product attribute.",
                {{"name", text("Attribute name, such as Package / Case.")},
                 {"value", text("Attribute value, such as SOIC-8.")}},
                {"name", "value"});
}

Json component_schema() {
  return record(
      "One Mouser part.",
      {{"mouser_pn", text("Mouser's part number: the one to order with.")},
       {"mpn", text("Manufacturer part number: for schematics and cross-references.")},
       {"manufacturer", text("Manufacturer name.")},
       {"description", text("Mouser's short description.")},
       {"category", text("Mouser's product category.")},
       {"stock", whole("Units in stock at Mouser now.")},
       {"stock_text", text("Mouser's availability text, or Unknown.")},
       {"popularity", Json{{"type", "string"},
                           {"enum", {"low", "medium", "high"}},
                           {"description", "Graded from stock: under 1,000, under 10,000, more."}}},
       {"lead_time", text("Factory lead time, for when stock runs out.")},
       {"unit_price", text_or_null("Single-unit price with its currency, or null.")},
       {"price_tiers", list_of(price_tier_schema(), "Quantity price breaks, lowest first.")},
       {"min_order", whole("Minimum order quantity.")},
       {"mult", whole("Order multiple (reels, tubes, trays).")},
       {"rohs", text("RoHS compliance status.")},
       {"lifecycle", text("New Product, Active, Not Recommended for New Designs, Obsolete...")},
       {"datasheet_url", text_or_null("Datasheet link, or null.")},
       {"product_url", text_or_null("The part's page on mouser.com, or null.")},
       {"image_url", text_or_null("Product photo, or null.")},
       {"attributes", list_of(attribute_schema(), "Product attributes; names may repeat.")}},
      {"mouser_pn", "mpn", "manufacturer", "description", "category", "stock", "stock_text",
       "popularity", "lead_time", "unit_price", "price_tiers", "min_order", "mult", "rohs",
       "lifecycle", "datasheet_url", "product_url", "image_url", "attributes"});
}

Json stale_schema() {
  return record("Present only when Mouser could not answer and a kept answer stands in.",
                {{"fetched_at", text("When the answer was fetched, ISO 8601 UTC.")},
                 {"reason", text("Why Mouser could not answer now.")}},
                {"fetched_at", "reason"});
}

Json search_members_schema(const char* description, bool with_exact_match) {
  Json schema = record(
      description,
      {{"components", list_of(component_schema(), "The parts, in Mouser's relevance order.")},
       {"count", whole("Mouser's total number of matches; often more than returned.")},
       {"query", text("What was searched, trimmed.")},
       {"stale", stale_schema()}},
      {"components", "count", "query"});
  if (with_exact_match) {
    schema["properties"]["exact_match"] =
        flag("Whether the part returned has exactly the number asked for.");
    schema["required"].push_back("exact_match");
  }
  return schema;
}

Json next_break_schema() {
  Json schema =
      record("Ordering up to the next price break costs no more in total: that order, else null.",
             {{"quantity", whole("Order quantity at the next break.")},
              {"unit_price", typed("number", "Unit price at that break.")},
              {"extended_price", typed("number", "Total for that quantity.")}},
             {"quantity", "unit_price", "extended_price"});
  schema["type"] = Json::array({"object", "null"});
  return schema;
}

Json bom_line_schema() {
  return record(
      "One line of the BOM as priced.",
      {{"line", whole("Line number in the BOM as given (first line is 1).")},
       {"part_number", text("The part number as written on the line.")},
       {"references", text_or_null("Reference designators of the line.")},
       {"quantity_per_board", whole_or_null("Quantity on one board.")},
       {"order_quantity", whole_or_null("Quantity ordered for all boards, after Min/Mult.")},
       {"mouser_pn", text_or_null("Mouser part number found.")},
       {"mpn", text_or_null("Manufacturer part number found.")},
       {"manufacturer", text_or_null("Manufacturer name.")},
       {"description", text_or_null("Mouser's description.")},
       {"in_stock", whole_or_null("Units in stock at Mouser.")},
       {"lead_time", text_or_null("Factory lead time.")},
       {"lifecycle", text_or_null("Lifecycle status.")},
       {"unit_price", money_or_null("Unit price at the break reached, exact decimal.")},
       {"extended_price", money_or_null("Unit price times order quantity.")},
       {"currency", text_or_null("ISO currency code of the prices.")},
       {"price_break_quantity", whole_or_null("Quantity of the price break used.")},
       {"next_break", next_break_schema()},
       {"stock_ok", typed(Json::array({"boolean", "null"}), "Whether stock covers the order.")},
       {"suggested_replacement", text_or_null("Mouser's suggested replacement, or null.")},
       {"warnings", list_of(typed("string", "A warning."), "Lifecycle and stock warnings.")},
       {"error", text_or_null("Why the line could not be priced (such as not found), or null.")}},
      {"line", "part_number"});
}

Json bom_total_schema() {
  return record("The total of the priced lines in one currency.",
                {{"currency", text("ISO currency code.")},
                 {"amount", typed("number", "Sum of the extended prices, exact decimal.")},
                 {"lines", whole("Lines priced in this currency.")}},
                {"currency", "amount", "lines"});
}

Json quota_schema() {
  return record("This key's use today (US Central day).",
                {{"date_ct", text("The day, YYYY-MM-DD.")},
                 {"searches", whole("Mouser calls made today.")},
                 {"results_returned", whole("Parts returned today.")},
                 {"first_quota_hit_ts", whole_or_null("When Mouser first refused for quota.")},
                 {"alerted", flag("Whether today's quota alert was sent.")}},
                {"date_ct", "searches", "results_returned", "first_quota_hit_ts", "alerted"});
}

Json upstream_schema() {
  return record("Mouser calls as the service paces them.",
                {{"in_flight", whole("Calls under way.")},
                 {"waiting", whole("Calls waiting for their turn.")},
                 {"calls_last_minute", whole("Calls started in the last minute.")},
                 {"rate_per_minute", whole("Most calls started in a minute.")},
                 {"daily_limit", whole("Most calls in a day.")},
                 {"refused_today", whole("Calls refused today for pacing or the day's limit.")},
                 {"clients_limited_today", whole("Clients refused today for their daily share.")}},
                {});
}

Json store_schema() {
  Json schema = record("The answer store on disk, or null when it is off.",
                       {{"path", text("The store's file.")},
                        {"answers", whole("Answers kept.")},
                        {"bytes", whole("Size of the file.")},
                        {"stale_served_today", whole("Stale answers given today.")}},
                       {"path", "answers", "bytes", "stale_served_today"});
  schema["type"] = Json::array({"object", "null"});
  return schema;
}

}  // namespace

Json search_result_schema() {
  return search_members_schema("A keyword search's parts.", false);
}

Json part_result_schema() {
  return search_members_schema("A part-number lookup: the best matching part.", true);
}

Json priced_bom_schema() {
  return record(
      "The BOM priced for the number of boards.",
      {{"boards", whole("Number of boards priced.")},
       {"lines", list_of(bom_line_schema(), "Every line of the BOM, in order.")},
       {"totals", list_of(bom_total_schema(), "Totals per currency.")},
       {"lines_priced", whole("Lines with a price.")},
       {"lines_unpriced", whole("Lines not found, without price breaks, or failed.")},
       {"lines_skipped", whole("Lines skipped (do not populate).")},
       {"mouser_calls", whole("Mouser calls this pricing made; the cache makes repeats free.")}},
      {"boards", "lines", "totals", "lines_priced", "lines_unpriced", "lines_skipped"});
}

Json health_report_schema() {
  return record(
      "Whether quarnel can answer: its key, today's quota and its pacing.",
      {{"ok", flag("Whether the Mouser key is configured.")},
       {"version", text("quarnel's version.")},
       {"mode", Json{{"type", "string"},
                     {"enum", Json::array({"direct"})},
                     {"description",
                      "direct: no backend service; this process calls Mouser with its own "
                      "key. Absent when a backend service answered."}}},
       {"error", text("What is wrong, when something is.")},
       {"quota", quota_schema()},
       {"upstream", upstream_schema()},
       {"access",
        Json{{"type", "string"},
             {"enum", Json::array({"open", "tokens"})},
             {"description", "open: anyone may call; tokens: a bearer token is needed."}}},
       {"store", store_schema()},
       {"cache_size", whole("Answers cached now.")},
       {"cache_max", whole("Most answers cached.")},
       {"cache_ttl_ms", whole("How long an answer stays cached, in milliseconds.")},
       {"orbal_alert_configured", flag("Whether a webhook gets the daily quota alert.")}},
      {"ok", "version", "quota"});
}

}  // namespace quarnel::mcp
