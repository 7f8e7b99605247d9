// `quarnel bom` and the service's bom action, run as the real executable: through `serve`
// against a fake part-number endpoint, in direct mode, against a fake backend that shows the
// body every client sends, and with batches that fail on the wire or at the quota.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quota/tracker.hpp"
#include "raw_peer.hpp"
#include "service_fixture.hpp"
#include "support/fake_server.hpp"
#include "support/process.hpp"

namespace quarnel::testing {
namespace {

const std::string direct_warning =
    "WARN: No backend at http://127.0.0.1:8775 and no --api / MOUSER_API set; calling Mouser API "
    "directly.\n";

const std::string kicad_bom = std::string(QUARNEL_FIXTURES_DIR) + "/bom/bom-kicad.csv";

// The body every client sends for bom-kicad.csv and 10 boards.
const std::string kicad_body =
    R"({"action":"bom","boards":10,"lines":[)"
    R"({"line":2,"part_number":"81-GRM188R71H104KA3D","quantity":4,"references":"C1,C2,C5,C7"},)"
    R"({"line":3,"part_number":"CL21A106KAYNNNE","quantity":1,"references":"C3"},)"
    R"({"line":4,"part_number":"603-RC0603FR-0710KL","quantity":2,"references":"R1,R2"},)"
    R"({"dnp":true,"line":5,"part_number":"RC0603JR-070RL","quantity":1,"references":"R3"},)"
    R"({"line":6,"part_number":"511-STM32F103RBT6","quantity":1,"references":"U1"},)"
    R"({"line":7,"part_number":"AMS1117-3.3","quantity":1,"references":"U2"},)"
    R"({"line":8,"part_number":"640-USB4085-GF-A","quantity":1,"references":"J1"}]})";

const std::string kicad_ok = "OK: priced 5 of 7 lines for 10 boards; 1 Mouser calls\n";

http::Reply part_number_fixture(const http::Request&) {
  return json_reply(200, mouser_fixture("mouser-partnumber-answer.json"));
}

class BomThroughServe : public ServiceTest {
 protected:
  BomThroughServe() { mouser.respond(part_number_fixture); }

  std::string api() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST_F(BomThroughServe, PricesTheBomThenPricesItAgainFromTheCache) {
  start();
  const auto first = run_quarnel({"bom", kicad_bom, "--boards", "10", "--api", api()});
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.err, kicad_ok);
  ASSERT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(mouser.requests().front().target, "/search/partnumber?apiKey=test-key");
  // Exact amounts, indented like every other command's JSON.
  EXPECT_TRUE(first.out.starts_with("{\n  \"boards\": 10,\n  \"lines\": [\n    {\n")) << first.out;
  EXPECT_NE(first.out.find("\"extended_price\": 1.040,"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\"unit_price\": 1100.00,"), std::string::npos);
  EXPECT_NE(first.out.find("\"suggested_replacement\": \"640-USB4105-GF-A\","), std::string::npos);
  EXPECT_NE(first.out.find("\"error\": \"not found\","), std::string::npos);
  EXPECT_NE(first.out.find("\"amount\": 11080.530,"), std::string::npos);
  EXPECT_TRUE(first.out.ends_with(
      "  \"mouser_calls\": 1,\n  \"totals\": [\n    {\n      \"amount\": "
      "11080.530,\n      \"currency\": \"USD\",\n      \"lines\": 5\n    }\n  ]\n}\n"))
      << first.out;

  const auto second = run_quarnel({"bom", kicad_bom, "--boards", "10", "--api", api()});
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.err, "OK: priced 5 of 7 lines for 10 boards; 0 Mouser calls\n");
  auto expected = first.out;
  expected.replace(expected.find("\"mouser_calls\": 1"), 17, "\"mouser_calls\": 0");
  EXPECT_EQ(second.out, expected);

  // A part of the BOM is now known to the service's part lookup too.
  const auto part = run_quarnel({"part", "511-STM32F103RBT6", "--api", api()});
  EXPECT_EQ(part.exit_status, 0) << part.err;
  EXPECT_NE(part.out.find("\"exact_match\": true"), std::string::npos) << part.out;
  EXPECT_EQ(mouser.request_count(), 1U);
  EXPECT_EQ(quota()["searches"], 1);
  EXPECT_EQ(quota()["results_returned"], 6);
}

TEST_F(BomThroughServe, DirectModePricesExactlyAsTheServiceDoes) {
  start();
  const auto served = run_quarnel({"bom", kicad_bom, "--boards", "10", "--api", api()});
  ASSERT_EQ(served.exit_status, 0) << served.err;
  TempDir quota_dir;
  const auto direct = run_quarnel({"bom", kicad_bom, "--boards", "10"},
                                  {{"QUARNEL_MOUSER_BASE_URL", mouser.url()},
                                   {"QUARNEL_QUOTA_FILE", (quota_dir / "quota.json").string()},
                                   {"MOUSER_API_KEY", "KEY123"}});
  EXPECT_EQ(direct.exit_status, 0) << direct.err;
  EXPECT_EQ(direct.err, direct_warning + kicad_ok);
  EXPECT_EQ(direct.out, served.out);
  ASSERT_EQ(mouser.request_count(), 2U);
  EXPECT_EQ(mouser.requests().back().target, "/search/partnumber?apiKey=KEY123");
  const auto day = quota::parse_state_file(read_file(quota_dir / "quota.json"));
  ASSERT_TRUE(day.has_value()) << day.error();
  EXPECT_EQ(day->searches, 1U);
  EXPECT_EQ(day->results_returned, 6U);
}

TEST_F(BomThroughServe, TheTableAndTheCsvComeFromTheServicesRecord) {
  start();
  const auto table =
      run_quarnel({"bom", kicad_bom, "--boards=10", "--format", "table", "--api", api()});
  EXPECT_EQ(table.exit_status, 0) << table.err;
  EXPECT_TRUE(table.out.starts_with("Line  Part number           References   Qty  Order"))
      << table.out;
  EXPECT_NE(table.out.find("\nTotal USD 11080.530 (5 lines)\n5 priced, 1 unpriced, 1 skipped; "
                           "10 boards; 1 Mouser call\n"),
            std::string::npos)
      << table.out;

  const auto csv = run_quarnel({"bom", kicad_bom, "--boards=10", "--format=csv", "--api", api()});
  EXPECT_EQ(csv.exit_status, 0) << csv.err;
  EXPECT_TRUE(csv.out.starts_with(
      R"("Refs","Value","Footprint","Qty","DNP","Manufacturer_Part_Number","Mouser Part Number",)"
      R"("Order Qty","Unit Price","Extended Price","Currency",)"))
      << csv.out;
  EXPECT_NE(csv.out.find(R"("U1","STM32F103RBT6","Package_QFP:LQFP-64_10x10mm_P0.5mm","1","",)"
                         R"("STM32F103RBT6","511-STM32F103RBT6","10","7.83","78.30","USD","10",)"),
            std::string::npos)
      << csv.out;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 8);
}

TEST(BomBody, EveryClientSendsTheSameBodyForTheSameFile) {
  FakeServer backend([](const http::Request&) { return json_reply(400, R"({"error":"stop"})"); });
  const auto from_file = run_quarnel({"bom", kicad_bom, "--boards", "10", "--api", backend.url()});
  EXPECT_EQ(from_file.exit_status, 1);
  EXPECT_EQ(from_file.err, "ERROR: stop\n");
  const auto from_stdin =
      run_program({"sh", "-c", "exec \"$0\" bom - --boards 10 --api \"$1\" < \"$2\"",
                   QUARNEL_EXECUTABLE, backend.url(), kicad_bom});
  EXPECT_EQ(from_stdin.err, "ERROR: stop\n");
  ASSERT_EQ(backend.request_count(), 2U);
  for (const auto& request : backend.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.body, kicad_body);
  }
}

TEST(BomBody, BrokenRepliesFailTheCommand) {
  FakeServer backend;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"error":"a BOM may have at most 500 lines; this one has 501"})",
       "ERROR: a BOM may have at most 500 lines; this one has 501\n"},
      {"<html>", "ERROR: backend JSON parse failed: "},
      {R"({"boards":1})", "ERROR: response parse: the record has no member 'lines_priced'"},
  };
  for (const auto& [body, error] : cases) {
    backend.respond([body](const http::Request&) { return json_reply(200, body); });
    const auto run = run_quarnel({"bom", kicad_bom, "--api", backend.url()});
    EXPECT_EQ(run.exit_status, 1) << body;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(error)) << run.err;
  }
}

TEST(BomFile, WholeFileProblemsFailBeforeAnythingIsSent) {
  FakeServer backend;
  TempDir dir;
  std::string too_long = "MPN,Qty\n";
  for (int i = 0; i < 501; ++i) {
    too_long += "P-" + std::to_string(i) + ",1\n";
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the BOM file is empty"},
      {"Value,Qty\n10k,1\n",
       "line 1: the header names no part number column; it needs one of "
       "Mouser Part Number, Mouser PN, Mouser#, MPN, Manufacturer Part "
       "Number, Mfr Part Number, Part Number or manf#"},
      {too_long, "a BOM may have at most 500 lines; this one has 501"},
  };
  for (const auto& [text, error] : cases) {
    write_file(dir / "bom.csv", text);
    const auto run = run_quarnel({"bom", (dir / "bom.csv").string(), "--api", backend.url()});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "ERROR: " + (dir / "bom.csv").string() + ": " + error + "\n");
  }
  const auto missing = run_quarnel({"bom", (dir / "none.csv").string(), "--api", backend.url()});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.err,
            "ERROR: cannot read " + (dir / "none.csv").string() + ": No such file or directory\n");
  EXPECT_EQ(backend.request_count(), 0U);
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"bom", kicad_bom, "--boards", "0"},
                                             {"bom", kicad_bom, "--boards", "-1"},
                                             {"bom", kicad_bom, "--format", "xml"},
                                             {"bom"}}) {
    EXPECT_EQ(run_quarnel(args).exit_status, 2) << args.back();
  }
}

TEST(BomDirect, NoKeyFailsAfterTheWarning) {
  FakeServer mouser(part_number_fixture);
  TempDir dir;
  const auto run =
      run_quarnel({"bom", kicad_bom}, {{"QUARNEL_MOUSER_BASE_URL", mouser.url()},
                                       {"QUARNEL_QUOTA_FILE", (dir / "q.json").string()},
                                       {"MOUSER_API_KEY", ""}});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, direct_warning + "ERROR: MOUSER_API_KEY is not set\n");
  EXPECT_EQ(mouser.request_count(), 0U);
}

// The fixture's parts for the numbers asked, as Mouser answers a part-number call; a batch
// holding a "CUT-" number loses its connection, one holding a "QUOTA-" number gets the
// exhausted-quota answer.
std::optional<std::string> raw_mouser(const std::string& request) {
  const auto start = request.find("\r\n\r\n");
  const auto body = json::parse(start == std::string::npos ? "" : request.substr(start + 4));
  if (!body) {
    return http_reply(400, "application/json", "{}");
  }
  const std::string joined = body->at("SearchByPartRequest").at("mouserPartNumber");
  if (joined.find("CUT-") != std::string::npos) {
    return std::string();
  }
  if (joined.find("QUOTA-") != std::string::npos) {
    return http_reply(200, "application/json", mouser_fixture("mouser-quota-exhausted.json"));
  }
  Json parts = Json::array();
  std::size_t at = 0;
  while (at <= joined.size()) {
    const auto bar = std::min(joined.find('|', at), joined.size());
    parts.push_back(
        {{"MouserPartNumber", joined.substr(at, bar - at)},
         {"PriceBreaks", Json::array({{{"Quantity", 1}, {"Price", "$0.25"}, {"Currency", "USD"}}})},
         {"Availability", "10 In Stock"}});
    at = bar + 1;
  }
  return http_reply(
      200, "application/json",
      json::compact(Json{{"Errors", Json::array()},
                         {"SearchResults", {{"NumberOfResult", parts.size()}, {"Parts", parts}}}}));
}

TEST(BomFailures, ABatchThatFailsMarksOnlyItsOwnLines) {
  RawPeer mouser;
  mouser.respond_with(raw_mouser);
  TempDir dir;
  std::string text = "MPN,Qty\n";
  for (const std::string prefix : {"OK-", "CUT-", "QUOTA-"}) {
    for (int i = 0; i < 10; ++i) {
      text += prefix + std::to_string(i) + ",1\n";
    }
  }
  write_file(dir / "bom.csv", text);
  const auto port = free_port();
  auto service = start_quarnel({"serve", "--port", std::to_string(port)},
                               {{"QUARNEL_MOUSER_BASE_URL", mouser.url()},
                                {"QUARNEL_QUOTA_FILE", (dir / "quota.json").string()},
                                {"MOUSER_API_KEY", "test-key"}});
  ASSERT_TRUE(service.wait_for_out("POST /")) << service.err();
  const auto run = run_quarnel({"bom", (dir / "bom.csv").string(), "--format", "csv", "--api",
                                "http://127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "OK: priced 10 of 30 lines for 1 boards; 3 Mouser calls\n");
  EXPECT_EQ(mouser.connection_count(), 3U);
  std::size_t cut = 0;
  std::size_t quota_text = 0;
  std::size_t priced = 0;
  for (std::size_t at = run.out.find('\n') + 1; at < run.out.size();
       at = run.out.find('\n', at) + 1) {
    const std::string row = run.out.substr(at, run.out.find('\n', at) - at);
    if (row.starts_with("\"OK-")) {
      priced += row.find(R"("0.25","0.25","USD")") != std::string::npos ? 1U : 0U;
    } else if (row.starts_with("\"CUT-")) {
      cut += row.find(R"(,"Mouser transport error: )") != std::string::npos ? 1U : 0U;
    } else if (row.starts_with("\"QUOTA-")) {
      quota_text += row.ends_with(R"(,"Mouser API: TooManyRequests")"
                                  "\r")
                        ? 1U
                        : 0U;
    }
  }
  EXPECT_EQ(priced, 10U) << run.out;
  EXPECT_EQ(cut, 10U) << run.out;
  EXPECT_EQ(quota_text, 10U) << run.out;
}

}  // namespace
}  // namespace quarnel::testing
