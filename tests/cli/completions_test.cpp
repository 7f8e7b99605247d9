// The completion generator reads the definition: each level offers exactly the subcommands,
// options and values the parser accepts, and every shell, completing with its own script, offers
// exactly those.
#include "cli/completions.hpp"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/completion/model.hpp"
#include "support/process.hpp"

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
      {"serve",
       {{"--port", "--bind", "--store", "-h", "--help"}, {"--port", "--bind", "--store"}, {}}},
      {"search",
       {{"--limit", "--in-stock-only", "--api", "-h", "--help"}, {"--limit", "--api"}, {}}},
      {"part", {{"--api", "-h", "--help"}, {"--api"}, {}}},
      {"bom",
       {{"--boards", "--format", "--api", "-h", "--help"}, {"--boards", "--format", "--api"}, {}}},
      {"health", {{"--api", "-h", "--help"}, {"--api"}, {}}},
      {"app",
       {{"--port", "--bind", "--api", "--tab-name", "--no-tab", "--dev", "-h", "--help"},
        {"--port", "--bind", "--api", "--tab-name"},
        {}}},
      {"mcp", {{"--api", "-h", "--help"}, {"--api"}, {}}},
      {"install", {{"--mcp", "-h", "--help"}, {}, {}}},
      {"completions", {{"-h", "--help"}, {}, {"bash", "elvish", "fish", "powershell", "zsh"}}},
      {"help",
       {{"-h", "--help"},
        {},
        {"serve", "search", "part", "bom", "health", "app", "mcp", "install", "completions",
         "help"}}},
  };

  const auto root = completion::describe(*build_command_line());
  EXPECT_EQ(root.name, "quarnel");
  EXPECT_EQ(completion::subcommand_names(root),
            (Words{"serve", "search", "part", "bom", "health", "app", "mcp", "install",
                   "completions", "help"}));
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

// ---- every shell completes what the definition accepts -------------------------------------

constexpr std::string_view end_of_line = "--- end of line ---";

// What the definition accepts, read from it through the parser's own interface: the
// subcommands, and each level's option names, short before long.
struct Accepted {
  Words subcommands;
  std::map<std::string, Words> options;  // "" for the top level
};

Words option_words(const CLI::App& level) {
  Words words;
  for (const CLI::Option* option : level.get_options()) {
    if (!option->nonpositional()) {
      continue;
    }
    for (const std::string& name : option->get_snames()) {
      words.push_back("-" + name);
    }
    for (const std::string& name : option->get_lnames()) {
      words.push_back("--" + name);
    }
  }
  return words;
}

Accepted read_definition(const CLI::App& definition) {
  Accepted accepted;
  accepted.options[""] = option_words(definition);
  for (const CLI::App* sub : definition.get_subcommands({})) {
    accepted.subcommands.push_back(sub->get_name());
    accepted.options[sub->get_name()] = option_words(*sub);
  }
  return accepted;
}

// Whether the definition parses these arguments (after the program name).
bool parses(std::vector<std::string> args) {
  auto definition = build_command_line();
  args.insert(args.begin(), "quarnel");
  std::vector<const char*> argv;
  for (const auto& arg : args) {
    argv.push_back(arg.c_str());
  }
  try {
    definition->parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

// The output of a shell run, one word a line and `end_of_line` after each line's words, split
// into the words offered for each line.
std::vector<Words> split_offers(const std::string& output) {
  std::vector<Words> offers(1);
  std::istringstream lines(output);
  for (std::string word; std::getline(lines, word);) {
    if (word == end_of_line) {
      offers.emplace_back();
    } else if (!word.empty()) {
      offers.back().push_back(word.substr(0, word.find('\t')));
    }
  }
  offers.pop_back();
  return offers;
}

// Runs `argv` with the lines to complete after it; what the shell offered for each.
std::vector<Words> run_shell(std::vector<std::string> argv, const Words& lines) {
  argv.insert(argv.end(), lines.begin(), lines.end());
  const auto run = testing::run_program(argv, {}, std::chrono::seconds(60));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return split_offers(run.out);
}

std::vector<Words> bash_offers(const std::filesystem::path& script, const Words& lines) {
  const std::string program = R"(
source "$1" || exit 3
shift
for line in "$@"; do
  read -ra words <<< "$line"
  if [[ "$line" == *" " ]]; then words+=(""); fi
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$(( ${#words[@]} - 1 ))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _quarnel quarnel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}" ')" +
                              std::string(end_of_line) + R"('
done
)";
  return run_shell({"bash", "-c", program, "bash", script.string()}, lines);
}

// zsh completes only in its line editor: an interactive zsh on a pseudo-terminal gets each line
// and a Tab, and every word the completion system adds is written to a file on the way.
std::vector<Words> zsh_offers(const std::filesystem::path& script, const Words& lines) {
  const std::filesystem::path dir = script.parent_path();
  const std::filesystem::path out = dir / "offered";
  testing::write_file(dir / "drive.zsh", R"(
zmodload zsh/zpty || exit 3
dir=$1 out=$2
shift 2
zpty shell zsh -f -i
ready() { zpty -r shell junk '*:ready:' }
zpty -w shell "PS1=':ready:'; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
ready; ready
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -O hits "$@"
  (( $#hits )) && print -rl -- $hits >> '"${(q)out}"'
  builtin compadd "$@"
}'
ready
zpty -w shell 'bindkey "^I" complete-word'
ready
for line in "$@"; do
  zpty -w -n shell "$line"$'\t'
  zpty -w shell $'\C-u'"print -r -- '--- end of line ---' >> ${(q)out}"
  ready
done
zpty -d shell
)");
  Words argv{"zsh", "-f", (dir / "drive.zsh").string(), dir.string(), out.string()};
  argv.insert(argv.end(), lines.begin(), lines.end());
  const auto run = testing::run_program(argv, {}, std::chrono::seconds(60));
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return split_offers(testing::read_file(out));
}

std::vector<Words> fish_offers(const std::filesystem::path& script, const Words& lines) {
  return run_shell({"fish", "-c",
                    "source $argv[1]; for line in $argv[2..]; complete -C\"$line\"; echo '" +
                        std::string(end_of_line) + "'; end",
                    script.string()},
                   lines);
}

// Elvish has no line editor when it runs a script: the editor's names are stood in for, and the
// editor's filtering by what was typed is done here.
std::vector<Words> elvish_offers(const std::filesystem::path& script, const Words& lines) {
  std::string text = testing::read_file(script);
  for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                     "set edit:completion:arg-completer[quarnel]", "set completer"},
                                 {"edit:complex-candidate", "complex-candidate"},
                                 {"edit:complete-filename", "complete-filename"}}) {
    text = completion::replace_all(text, from, to);
  }
  std::string calls;
  for (const auto& line : lines) {
    std::istringstream split(line);
    std::string call = "$completer";
    std::string last;
    for (std::string word; split >> word;) {
      call += " '" + completion::replace_all(word, "'", "''") + "'";
      last = word;
    }
    if (line.ends_with(" ")) {
      call += " ''";
      last.clear();
    }
    calls += call + " | each {|c| if (str:has-prefix $c '" +
             completion::replace_all(last, "'", "''") + "') { echo $c } }\necho '" +
             std::string(end_of_line) + "'\n";
  }
  const auto program = script.parent_path() / "drive.elv";
  testing::write_file(program,
                      "use str\nvar completer\n"
                      "fn complex-candidate {|text &display=''| put $text }\n"
                      "fn complete-filename {|prefix| }\n" +
                          text + calls);
  return run_shell({"elvish", "-norc", program.string()}, {});
}

// PowerShell is not installed with the others: its script is read instead, level by level, the
// way its completer picks the candidates of the level the line is at.
std::vector<Words> powershell_offers(const std::filesystem::path& script, const Words& lines,
                                     const Words& subcommands) {
  const std::string text = testing::read_file(script);
  std::vector<Words> offers;
  for (const auto& line : lines) {
    std::istringstream split(line);
    Words words;
    for (std::string word; split >> word;) {
      words.push_back(word);
    }
    const std::string typed = line.ends_with(" ") ? "" : words.back();
    std::string level = "quarnel";
    const bool past_subcommand = words.size() > 2 || (words.size() == 2 && typed.empty());
    if (past_subcommand &&
        std::find(subcommands.begin(), subcommands.end(), words[1]) != subcommands.end()) {
      level += ";" + words[1];
    }
    Words offered;
    const std::string start = "        '" + level + "' {\n";
    auto at = text.find(start);
    const auto end = at == std::string::npos ? at : text.find("            break\n", at);
    const std::string marker = "[CompletionResult]::new('";
    for (at = text.find(marker, at); at < end; at = text.find(marker, at)) {
      at += marker.size();
      const std::string word = text.substr(at, text.find('\'', at) - at);
      if (word.starts_with(typed)) {
        offered.push_back(word);
      }
    }
    offers.push_back(offered);
  }
  return offers;
}

bool on_path(const std::string& program) {
  return testing::run_program({"sh", "-c", "command -v \"$1\" >/dev/null", "sh", program})
             .exit_status == 0;
}

Words sorted(Words words) {
  std::sort(words.begin(), words.end());
  return words;
}

Words without_options(const Words& words) {
  Words kept;
  std::copy_if(words.begin(), words.end(), std::back_inserter(kept),
               [](const std::string& word) { return !word.starts_with("-"); });
  return kept;
}

class ShellCompletion : public ::testing::TestWithParam<Shell> {};

// Each shell's script, completed by the shell itself: the subcommands, each level's options and
// the values of the positional arguments are exactly those of the definition, each once.
TEST_P(ShellCompletion, OffersWhatTheDefinitionAccepts) {
  const Shell shell = GetParam();
  const std::string name(shell_name(shell));
  if (shell != Shell::powershell && !on_path(name)) {
    GTEST_SKIP() << name << " is not installed (scripts/install-deps installs it)";
  }
  auto definition = build_command_line();
  const Accepted accepted = read_definition(*definition);
  const testing::TempDir dir;
  const auto script = dir / (shell == Shell::zsh ? "_quarnel" : "quarnel." + name);
  testing::write_file(script, completion_script(*definition, shell));

  Words lines = {"quarnel ", "quarnel -", "quarnel completions ", "quarnel help "};
  for (const auto& sub : accepted.subcommands) {
    lines.push_back("quarnel " + sub + " -");
  }
  std::vector<Words> offers;
  switch (shell) {
    case Shell::bash:
      offers = bash_offers(script, lines);
      break;
    case Shell::zsh:
      offers = zsh_offers(script, lines);
      break;
    case Shell::fish:
      offers = fish_offers(script, lines);
      break;
    case Shell::elvish:
      offers = elvish_offers(script, lines);
      break;
    case Shell::powershell:
      offers = powershell_offers(script, lines, accepted.subcommands);
      break;
  }
  ASSERT_EQ(offers.size(), lines.size());

  EXPECT_EQ(sorted(without_options(offers[0])), sorted(accepted.subcommands)) << lines[0];
  EXPECT_EQ(sorted(offers[1]), sorted(accepted.options.at(""))) << lines[1];
  Words shells(shell_names.begin(), shell_names.end());
  EXPECT_EQ(sorted(without_options(offers[2])), sorted(shells)) << lines[2];
  for (const auto& value : without_options(offers[2])) {
    EXPECT_TRUE(parses({"completions", value})) << value;
  }
  EXPECT_EQ(sorted(without_options(offers[3])), sorted(accepted.subcommands)) << lines[3];
  for (std::size_t i = 0; i < accepted.subcommands.size(); ++i) {
    const auto& sub = accepted.subcommands[i];
    EXPECT_EQ(sorted(offers[4 + i]), sorted(accepted.options.at(sub))) << lines[4 + i];
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellCompletion,
                         ::testing::Values(Shell::bash, Shell::zsh, Shell::fish, Shell::elvish,
                                           Shell::powershell),
                         [](const auto& param_info) {
                           return std::string(shell_name(param_info.param));
                         });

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
