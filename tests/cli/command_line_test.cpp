// The command-line definition: what it parses into the argument records, its value rules and
// that building it twice gives the same definition.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace quarnel::cli {
namespace {

// Parses the arguments (after the program name) and reads the chosen subcommand's record.
// Usage errors come back as the parser's message.
Expected<Cli> parse(std::vector<std::string> args) {
  auto app = build_command_line();
  args.insert(args.begin(), "quarnel");
  args = spell_out_empty_values(std::move(args));
  std::vector<const char*> argv;
  for (const auto& arg : args) {
    argv.push_back(arg.c_str());
  }
  try {
    app->parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    return fail(std::string("usage: ") + error.what());
  }
  return read_cli(*app);
}

// Sets a variable for one test and restores the previous state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"MOUSER_API", "MOUSER_PORT", "QUARNEL_DEV"}) {
      ::unsetenv(name);
    }
  }
};

TEST_F(CommandLine, DefaultsFillEveryRecord) {
  auto serve = parse({"serve"});
  ASSERT_TRUE(serve) << serve.error();
  EXPECT_EQ(std::get<service::ServeArgs>(serve->command).port, 8775);

  auto search = parse({"search", "STM32F103RBT6"});
  ASSERT_TRUE(search) << search.error();
  const auto& search_args = std::get<lookup::SearchArgs>(search->command);
  EXPECT_EQ(search_args.keyword, "STM32F103RBT6");
  EXPECT_EQ(search_args.limit, 10U);
  EXPECT_FALSE(search_args.in_stock_only);
  EXPECT_FALSE(search_args.api.has_value());

  auto app = parse({"app"});
  ASSERT_TRUE(app) << app.error();
  const auto& app_args = std::get<app::AppArgs>(app->command);
  EXPECT_EQ(app_args.port, 8789);
  EXPECT_FALSE(app_args.api.has_value());
  EXPECT_EQ(app_args.tab_name, "Mouser Search");
  EXPECT_FALSE(app_args.no_tab);
  EXPECT_FALSE(app_args.dev);

  auto health = parse({"health"});
  ASSERT_TRUE(health) << health.error();
  EXPECT_FALSE(std::get<lookup::HealthArgs>(health->command).api.has_value());

  auto install = parse({"install"});
  ASSERT_TRUE(install) << install.error();
  EXPECT_FALSE(std::get<Install>(install->command).mcp);

  auto mcp = parse({"mcp"});
  ASSERT_TRUE(mcp) << mcp.error();
  EXPECT_FALSE(std::get<lookup::McpArgs>(mcp->command).api.has_value());
}

TEST_F(CommandLine, GivenValuesReachTheRecords) {
  auto search =
      parse({"search", "USB-C connector", "--limit=0", "--in-stock-only", "--api", "http://b:1"});
  ASSERT_TRUE(search) << search.error();
  const auto& search_args = std::get<lookup::SearchArgs>(search->command);
  EXPECT_EQ(search_args.keyword, "USB-C connector");
  EXPECT_EQ(search_args.limit, 0U);
  EXPECT_TRUE(search_args.in_stock_only);
  EXPECT_EQ(search_args.api, "http://b:1");

  auto part = parse({"part", "--api=", "511-STM32F103RBT6"});
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(std::get<lookup::PartArgs>(part->command).part_number, "511-STM32F103RBT6");
  EXPECT_EQ(std::get<lookup::PartArgs>(part->command).api, "");

  auto app = parse(
      {"app", "--port", "0", "--tab-name", "Parts", "--no-tab", "--dev", "--api", "http://x"});
  ASSERT_TRUE(app) << app.error();
  const auto& app_args = std::get<app::AppArgs>(app->command);
  EXPECT_EQ(app_args.port, 0);
  EXPECT_EQ(app_args.tab_name, "Parts");
  EXPECT_TRUE(app_args.no_tab);
  EXPECT_TRUE(app_args.dev);
  EXPECT_EQ(app_args.api, "http://x");

  auto mcp = parse({"mcp", "--api", "http://backend:8775"});
  ASSERT_TRUE(mcp) << mcp.error();
  EXPECT_EQ(std::get<lookup::McpArgs>(mcp->command).api, "http://backend:8775");

  auto install = parse({"install", "--mcp"});
  ASSERT_TRUE(install) << install.error();
  EXPECT_TRUE(std::get<Install>(install->command).mcp);

  for (std::size_t i = 0; i < shell_names.size(); ++i) {
    auto completions = parse({"completions", std::string(shell_names.at(i))});
    ASSERT_TRUE(completions) << completions.error();
    EXPECT_EQ(std::get<Completions>(completions->command).shell, static_cast<Shell>(i));
  }
}

TEST_F(CommandLine, ValueRulesRejectWhatTheTypesCannotHold) {
  const std::vector<std::vector<std::string>> rejected = {
      {"serve", "--port", "65536"},
      {"serve", "--port", "-1"},
      {"serve", "--port", "0x50"},
      {"serve", "--port", ""},
      {"search", "x", "--limit", "-1"},
      {"search", "x", "--limit", "4294967296"},
      {"search", "x", "--limit", "1.5"},
      {"search", "x", "--limit", "+5"},
      {"search", "x", "--in-stock-only=yes"},
      {"search", "x", "--in-stock-only="},
      {"search", "x", "--limit="},
      {"search"},
      {"search", "x", "y"},
      {"search", "x", "--port", "1"},
      {"part"},
      {"completions", "tcsh"},
      {"completions", "BASH"},
      {"completions"},
      {"bogus"},
      {"--api", "x", "health"},
  };
  for (const auto& args : rejected) {
    auto cli = parse(args);
    ASSERT_FALSE(cli) << testing::PrintToString(args);
    EXPECT_TRUE(cli.error().starts_with("usage: ")) << cli.error();
  }
  auto highest = parse({"search", "x", "--limit", "4294967295"});
  ASSERT_TRUE(highest) << highest.error();
  EXPECT_EQ(std::get<lookup::SearchArgs>(highest->command).limit, 4294967295U);
  auto port = parse({"serve", "--port", "65535"});
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(std::get<service::ServeArgs>(port->command).port, 65535);
}

TEST_F(CommandLine, BomTakesAFileBoardsAFormatAndABackend) {
  auto plain = parse({"bom", "board.csv"});
  ASSERT_TRUE(plain) << plain.error();
  const auto& defaults = std::get<lookup::BomArgs>(plain->command);
  EXPECT_EQ(defaults.file, "board.csv");
  EXPECT_EQ(defaults.boards, 1U);
  EXPECT_EQ(defaults.format, lookup::BomFormat::json);
  EXPECT_FALSE(defaults.api.has_value());

  const std::vector<std::pair<std::vector<std::string>, lookup::BomFormat>> formats = {
      {{"bom", "-", "--format", "table", "--boards", "25", "--api", "http://b:1"},
       lookup::BomFormat::table},
      {{"bom", "--format=csv", "-", "--boards=25", "--api=http://b:1"}, lookup::BomFormat::csv},
  };
  for (const auto& [args, format] : formats) {
    auto given = parse(args);
    ASSERT_TRUE(given) << given.error();
    const auto& bom = std::get<lookup::BomArgs>(given->command);
    EXPECT_EQ(bom.file, "-");
    EXPECT_EQ(bom.boards, 25U);
    EXPECT_EQ(bom.format, format);
    EXPECT_EQ(bom.api, "http://b:1");
  }
  auto most = parse({"bom", "x.csv", "--boards", "4294967295"});
  ASSERT_TRUE(most) << most.error();
  EXPECT_EQ(std::get<lookup::BomArgs>(most->command).boards, 4294967295U);

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"bom"},
           {"bom", "x.csv", "--boards", "0"},
           {"bom", "x.csv", "--boards", "-3"},
           {"bom", "x.csv", "--boards", "1.5"},
           {"bom", "x.csv", "--boards", "4294967296"},
           {"bom", "x.csv", "--boards="},
           {"bom", "x.csv", "--format", "xml"},
           {"bom", "x.csv", "--format", "JSON"},
           {"bom", "x.csv", "y.csv"},
       }) {
    auto cli = parse(args);
    ASSERT_FALSE(cli) << testing::PrintToString(args);
    EXPECT_TRUE(cli.error().starts_with("usage: ")) << cli.error();
  }
}

TEST_F(CommandLine, EnvironmentFallsBackAndTheCommandLineWins) {
  const ScopedEnv port("MOUSER_PORT", "9001");
  const ScopedEnv api("MOUSER_API", "http://env:1");
  const ScopedEnv dev("QUARNEL_DEV", "true");

  auto serve = parse({"serve"});
  ASSERT_TRUE(serve) << serve.error();
  EXPECT_EQ(std::get<service::ServeArgs>(serve->command).port, 9001);
  auto serve_given = parse({"serve", "--port", "9002"});
  ASSERT_TRUE(serve_given) << serve_given.error();
  EXPECT_EQ(std::get<service::ServeArgs>(serve_given->command).port, 9002);

  auto health = parse({"health"});
  ASSERT_TRUE(health) << health.error();
  EXPECT_EQ(std::get<lookup::HealthArgs>(health->command).api, "http://env:1");
  auto part = parse({"part", "x", "--api", "http://cli:2"});
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(std::get<lookup::PartArgs>(part->command).api, "http://cli:2");

  auto app = parse({"app"});
  ASSERT_TRUE(app) << app.error();
  EXPECT_TRUE(std::get<app::AppArgs>(app->command).dev);
  // The variable of `serve` does not touch the app's own port.
  EXPECT_EQ(std::get<app::AppArgs>(app->command).port, 8789);
}

TEST_F(CommandLine, EnvironmentValuesFollowTheValueRules) {
  {
    const ScopedEnv dev("QUARNEL_DEV", "false");
    auto app = parse({"app"});
    ASSERT_TRUE(app) << app.error();
    EXPECT_FALSE(std::get<app::AppArgs>(app->command).dev);
  }
  for (const char* value : {"1", "TRUE", "yes"}) {
    const ScopedEnv dev("QUARNEL_DEV", value);
    auto app = parse({"app"});
    ASSERT_FALSE(app) << value;
    EXPECT_NE(app.error().find("--dev"), std::string::npos) << app.error();
    // Only the chosen subcommand reads its variables.
    EXPECT_TRUE(parse({"search", "x"})) << value;
  }
  const ScopedEnv port("MOUSER_PORT", "70000");
  EXPECT_FALSE(parse({"serve"}));
  EXPECT_TRUE(parse({"serve", "--port", "1"}));
  EXPECT_TRUE(parse({"health"}));
}

TEST_F(CommandLine, BuildingTwiceGivesTheSameDefinition) {
  auto first = build_command_line();
  auto second = build_command_line();
  EXPECT_EQ(first->help(), second->help());
  const auto first_subs = first->get_subcommands({});
  const auto second_subs = second->get_subcommands({});
  ASSERT_EQ(first_subs.size(), second_subs.size());
  for (std::size_t i = 0; i < first_subs.size(); ++i) {
    EXPECT_EQ(first_subs[i]->help("quarnel"), second_subs[i]->help("quarnel"));
  }
}

TEST_F(CommandLine, SubcommandsInListingOrder) {
  auto app = build_command_line();
  std::vector<std::string> names;
  for (const CLI::App* sub : app->get_subcommands({})) {
    names.push_back(sub->get_name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"serve", "search", "part", "bom", "health", "app",
                                             "mcp", "install", "completions", "help"}));
}

TEST_F(CommandLine, HelpShowsValueNamesDefaultsAndVariables) {
  auto app = build_command_line();
  const std::string search = find_subcommand(*app, "search")->help("quarnel");
  EXPECT_NE(search.find("--limit <LIMIT>"), std::string::npos) << search;
  EXPECT_NE(search.find("Max results (1-50) [default: 10]"), std::string::npos) << search;
  EXPECT_NE(search.find("--api <API>                 Backend URL (defaults to $MOUSER_API or "
                        "http://127.0.0.1:8775) [env: MOUSER_API]"),
            std::string::npos)
      << search;
  const std::string part = find_subcommand(*app, "part")->help("quarnel");
  EXPECT_NE(part.find("--api <API>                 [env: MOUSER_API]\n"), std::string::npos)
      << part;
  const std::string completions = find_subcommand(*app, "completions")->help("quarnel");
  EXPECT_NE(completions.find("[possible values: bash, elvish, fish, powershell, zsh]"),
            std::string::npos)
      << completions;
}

TEST(WholeNumber, DigitsOnlyUpToTheMaximum) {
  struct Case {
    std::string text;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"0", 65535, 0},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"007", 65535, 7},  // leading zeros are decimal, not octal
      {"", 65535, std::nullopt},
      {"-1", 65535, std::nullopt},
      {"+1", 65535, std::nullopt},
      {" 1", 65535, std::nullopt},
      {"1 ", 65535, std::nullopt},
      {"0x10", 65535, std::nullopt},
      {"1e3", 65535, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_whole_number(c.text, c.max), c.expected) << "'" << c.text << "'";
  }
}

TEST(SpellOutEmptyValues, OnlyAnEmptyValueAfterEqualsBecomesAWord) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(spell_out_empty_values({"quarnel", "part", "--api=", "x"}),
            (Words{"quarnel", "part", "--api", "", "x"}));
  EXPECT_EQ(spell_out_empty_values({"quarnel", "search", "--api=u", "a=", "-="}),
            (Words{"quarnel", "search", "--api=u", "a=", "-="}));
  EXPECT_EQ(spell_out_empty_values({"quarnel", "search", "--", "--api="}),
            (Words{"quarnel", "search", "--", "--api="}));
  EXPECT_EQ(spell_out_empty_values({"quarnel", "search", "--=", "--a=b="}),
            (Words{"quarnel", "search", "--=", "--a=b="}));
}

TEST(ChoicesIn, ReadsTheBraceList) {
  EXPECT_EQ(choices_in("{bash,zsh}"), (std::vector<std::string>{"bash", "zsh"}));
  EXPECT_EQ(choices_in("{one}"), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(choices_in("<PORT>").empty());
  EXPECT_TRUE(choices_in("").empty());
  EXPECT_TRUE(choices_in("{").empty());
}

}  // namespace
}  // namespace quarnel::cli
