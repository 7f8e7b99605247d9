// quarnel(1) is written from the definition: every subcommand gets its section with the texts its
// --help shows, a subcommand added to the definition appears without further work, and roff's
// special characters in those texts come out literally.
#include "cli/man_page.hpp"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::cli {
namespace {

// The part of the page from `.SS quarnel <name>` to the next subsection or section.
std::string subsection(const std::string& page, const std::string& name) {
  const std::string heading = "\n.SS quarnel " + name + "\n";
  const auto start = page.find(heading);
  if (start == std::string::npos) {
    return {};
  }
  const auto end = page.find("\n.S", start + heading.size());
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct HelpEntry {
  std::vector<std::string> names;  // "-h", "--help" or "<KEYWORD>"
  std::string value;               // "<LIMIT>", empty for flags and positionals
  std::string text;                // the description with its notes
};

// The argument lines of a --help text: "  --limit <LIMIT>     Max results (1-50) [default: 10]".
std::vector<HelpEntry> help_entries(const std::string& help) {
  std::vector<HelpEntry> entries;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("  ") || line[2] == ' ') {
      continue;
    }
    const auto gap = line.find("  ", 2);
    const std::string column = line.substr(2, gap == std::string::npos ? gap : gap - 2);
    HelpEntry entry;
    if (gap != std::string::npos) {
      entry.text = line.substr(line.find_first_not_of(' ', gap));
    }
    const auto space = column.find(' ');
    entry.value = space == std::string::npos ? "" : column.substr(space + 1);
    entry.names = CLI::detail::split(column.substr(0, space), ',');
    entries.push_back(entry);
  }
  return entries;
}

TEST(ManPage, EachSubcommandHasASectionWithWhatItsHelpShows) {
  auto definition = build_command_line();
  const std::string page = man_page(*definition);
  for (CLI::App* sub : definition->get_subcommands({})) {
    const std::string name = sub->get_name();
    const std::string section = subsection(page, name);
    ASSERT_FALSE(section.empty()) << name;
    EXPECT_NE(section.find(roff_text(sub->get_description())), std::string::npos) << name;
    const auto entries = help_entries(sub->help(std::string(program_name)));
    ASSERT_FALSE(entries.empty()) << name;
    for (const HelpEntry& entry : entries) {
      std::string tag;
      for (const std::string& option : entry.names) {
        const bool positional = option.starts_with("<");
        tag += (tag.empty() ? "" : ", ") + std::string(positional ? "\\fI" : "\\fB") +
               roff_text(option) + "\\fR";
      }
      if (!entry.value.empty()) {
        tag += " \\fI" + roff_text(entry.value) + "\\fR";
      }
      const std::string item = ".TP\n" + tag + "\n" + roff_text(entry.text);
      EXPECT_NE(section.find(item), std::string::npos) << name << ": no\n" << item;
    }
  }
}

TEST(ManPage, TitleAndSectionsInOrder) {
  const std::string page = man_page(*build_command_line());
  EXPECT_NE(page.find(".TH QUARNEL 1 \"\" \"quarnel " + std::string(build::version) + "\""),
            std::string::npos);
  std::size_t at = 0;
  for (const char* heading : {".SH NAME\nquarnel \\- Mouser Electronics search", ".SH SYNOPSIS",
                              ".SH DESCRIPTION", ".SH OPTIONS", ".SH SUBCOMMANDS"}) {
    const auto found = page.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading;
    at = found;
  }
  EXPECT_NE(page.find(".TP\n\\fB\\-V\\fR, \\fB\\-\\-version\\fR\nDisplay program version"),
            std::string::npos);
}

// What is added to the definition, as the next subcommands will be, is in the page; what the
// help hides is not.
TEST(ManPage, FollowsASubcommandAddedToTheDefinition) {
  auto definition = build_command_line();
  CLI::App* report = definition->add_subcommand("report", "Price a bill of materials");
  report->add_option("FILE", "The bill of materials, one part a line")->required();
  report->add_option("--out", "Where the priced list goes")
      ->type_name("<OUT>")
      ->default_str("-")
      ->envname("QUARNEL_REPORT_OUT");
  const std::string secret = "--secret";
  const std::string not_shown = "Not shown";
  report->add_flag(secret, not_shown)->group("");
  definition->add_subcommand("hidden-one", "Not shown")->group("");

  const std::string page = man_page(*definition);
  EXPECT_NE(page.find(".TP\n\\fBreport\\fR\nPrice a bill of materials\n"), std::string::npos);
  const std::string section = subsection(page, "report");
  ASSERT_FALSE(section.empty());
  EXPECT_NE(
      section.find("\\fBquarnel report [OPTIONS] <FILE>\\fR\n.PP\nPrice a bill of materials\n"),
      std::string::npos)
      << section;
  EXPECT_NE(section.find(".TP\n\\fI<FILE>\\fR\nThe bill of materials, one part a line\n"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find(".TP\n\\fB\\-\\-out\\fR \\fI<OUT>\\fR\nWhere the priced list goes "
                         "[default: \\-] [env: QUARNEL_REPORT_OUT]\n"),
            std::string::npos)
      << section;
  EXPECT_EQ(page.find("secret"), std::string::npos);
  EXPECT_EQ(page.find("hidden"), std::string::npos);
}

TEST(RoffText, SpecialCharactersComeOutLiterally) {
  struct Case {
    std::string text;
    std::string roff;
  };
  const std::vector<Case> cases = {
      {"plain words (1, 2)", "plain words (1, 2)"},
      {"--in-stock-only", "\\-\\-in\\-stock\\-only"},
      {"C:\\path\\fB", "C:\\(rspath\\(rsfB"},
      {".TH at the start", "\\&.TH at the start"},
      {"'quoted at the start", "\\&'quoted at the start"},
      {"mid.dot and it's", "mid.dot and it's"},
      {"one\n.two\n'three", "one\n\\&.two\n\\&'three"},
      {"caf\u00e9 \u2014 \u20ac \U0001F600", "caf\\[u00E9] \\[u2014] \\[u20AC] \\[u1F600]"},
      {"bad \xff byte", "bad \\[uFFFD] byte"},
      {"cut \xe2\x82", "cut \\[uFFFD]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roff_text(c.text), c.roff) << c.text;
  }
}

}  // namespace
}  // namespace quarnel::cli
