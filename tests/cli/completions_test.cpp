// The completion generator reads the definition: each level offers exactly the subcommands,
// options and values the parser accepts, and every shell's script names them.
#include "cli/completions.hpp"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "cli/completion/model.hpp"

namespace quarnel::cli {
namespace {

using Words = std::vector<std::string>;

const completion::Level* level_named(const completion::Level& root, const std::string& name) {
  for (const auto& sub : root.subcommands) {
    if (sub.name == name) {
      return &sub;
    }
  }
  return nullptr;
}

TEST(CompletionModel, EachLevelOffersTheDefinitionsOptions) {
  struct Expected {
    Words options;
    Words value_options;
    Words choices;
  };
  const std::map<std::string, Expected> expected = {
      {"serve", {{"--port", "-h", "--help"}, {"--port"}, {}}},
      {"search",
       {{"--limit", "--in-stock-only", "--api", "-h", "--help"}, {"--limit", "--api"}, {}}},
      {"part", {{"--api", "-h", "--help"}, {"--api"}, {}}},
      {"bom",
       {{"--boards", "--format", "--api", "-h", "--help"}, {"--boards", "--format", "--api"}, {}}},
      {"health", {{"--api", "-h", "--help"}, {"--api"}, {}}},
      {"app",
       {{"--port", "--api", "--tab-name", "--no-tab", "--dev", "-h", "--help"},
        {"--port", "--api", "--tab-name"},
        {}}},
      {"install", {{"-h", "--help"}, {}, {}}},
      {"completions", {{"-h", "--help"}, {}, {"bash", "elvish", "fish", "powershell", "zsh"}}},
      {"help",
       {{"-h", "--help"},
        {},
        {"serve", "search", "part", "bom", "health", "app", "install", "completions", "help"}}},
  };

  const auto root = completion::describe(*build_command_line());
  EXPECT_EQ(root.name, "quarnel");
  EXPECT_EQ(completion::subcommand_names(root), (Words{"serve", "search", "part", "bom", "health",
                                                       "app", "install", "completions", "help"}));
  EXPECT_EQ(completion::option_names(root), (Words{"-h", "--help", "-V", "--version"}));
  EXPECT_TRUE(completion::value_option_names(root).empty());
  for (const auto& [name, want] : expected) {
    const auto* level = level_named(root, name);
    ASSERT_NE(level, nullptr) << name;
    EXPECT_EQ(completion::option_names(*level), want.options) << name;
    EXPECT_EQ(completion::value_option_names(*level), want.value_options) << name;
    EXPECT_EQ(completion::positional_choices(*level), want.choices) << name;
    EXPECT_TRUE(level->subcommands.empty()) << name;
  }
}

TEST(CompletionScripts, EveryShellNamesEverySubcommandAndOption) {
  auto definition = build_command_line();
  const auto root = completion::describe(*definition);
  for (const auto shell :
       {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh}) {
    const std::string script = completion_script(*definition, shell);
    ASSERT_FALSE(script.empty()) << shell_name(shell);
    for (const auto& sub : root.subcommands) {
      EXPECT_NE(script.find(sub.name), std::string::npos) << shell_name(shell) << " " << sub.name;
      for (const auto& option : sub.options) {
        for (const auto& name : option.names) {
          // fish writes "-l tab-name" and "-s h" for "--tab-name" and "-h".
          const std::string bare = name.substr(name.find_first_not_of('-'));
          EXPECT_NE(script.find(bare), std::string::npos) << shell_name(shell) << " " << name;
        }
      }
    }
  }
}

TEST(CompletionScripts, BashRegistersTheFunctionByBashVersion) {
  const std::string script = completion_script(*build_command_line(), Shell::bash);
  EXPECT_TRUE(script.starts_with("_quarnel() {\n"));
  EXPECT_NE(script.find("\n    complete -F _quarnel -o nosort -o bashdefault -o default quarnel\n"),
            std::string::npos);
  EXPECT_NE(script.find("\n    complete -F _quarnel -o bashdefault -o default quarnel\n"),
            std::string::npos);
  EXPECT_NE(script.find("BASH_VERSINFO"), std::string::npos);
}

TEST(CompletionScripts, GeneratingTwiceGivesTheSameScript) {
  for (const auto shell :
       {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh}) {
    EXPECT_EQ(completion_script(*build_command_line(), shell),
              completion_script(*build_command_line(), shell))
        << shell_name(shell);
  }
}

// Help texts carry quotes, brackets, colons, "$" and backquotes; each shell's quoting keeps them
// literal.
TEST(CompletionScripts, QuotingKeepsHelpTextsLiteral) {
  auto definition = build_command_line();
  const std::string zsh = completion_script(*definition, Shell::zsh);
  EXPECT_NE(zsh.find("'search:One-shot search\\: prints JSON results for a keyword or MPN'"),
            std::string::npos);
  EXPECT_NE(zsh.find("'--limit=[Max results (1-50)]:LIMIT:_files'"), std::string::npos);
  const std::string fish = completion_script(*definition, Shell::fish);
  EXPECT_NE(fish.find("-d 'Enable `/eval` hot-patch channel for development'"), std::string::npos);
  const std::string powershell = completion_script(*definition, Shell::powershell);
  EXPECT_NE(powershell.find("'Backend URL (defaults to $MOUSER_API or http://127.0.0.1:8775)'"),
            std::string::npos);
}

TEST(CompletionText, ReplaceAllAndJoin) {
  EXPECT_EQ(completion::replace_all("a'b''c", "'", "''"), "a''b''''c");
  EXPECT_EQ(completion::replace_all("", "x", "y"), "");
  EXPECT_EQ(completion::replace_all("abc", "abc", ""), "");
  EXPECT_EQ(completion::join({"a", "b", "c"}, "|"), "a|b|c");
  EXPECT_EQ(completion::join({}, "|"), "");
}

}  // namespace
}  // namespace quarnel::cli
