#pragma once
// What a completion script needs to know about the command line, read off the definition: one
// level per subcommand with its options, whether each takes a value, and the possible values of
// its positional argument. Each shell has its own writer over this model.
#include <string>
#include <string_view>
#include <vector>

// Only the files that build or read a definition include the parser itself.
namespace CLI {
class App;
}  // namespace CLI

namespace quarnel::cli::completion {

struct Option {
  std::vector<std::string> names;  // with their dashes, short names first: "-h", "--help"
  std::string help;
  bool takes_value = false;
  std::string value_name;  // "<PORT>"
};

struct Positional {
  std::string name;  // "SHELL"
  std::string help;
  std::vector<std::string> choices;  // empty: free text
};

struct Level {
  std::string name;  // "quarnel" at the top, then the subcommand's name
  std::string help;
  std::vector<Option> options;  // the level's own options first, then help and version
  std::vector<Positional> positionals;
  std::vector<Level> subcommands;
};

Level describe(CLI::App& app);

// Every option name of a level, short names before long ones.
std::vector<std::string> option_names(const Level& level);
std::vector<std::string> value_option_names(const Level& level);
std::vector<std::string> subcommand_names(const Level& level);
// The possible values of the level's first positional, if it has a list of them.
std::vector<std::string> positional_choices(const Level& level);

std::string join(const std::vector<std::string>& words, std::string_view separator);
// `text` with every `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

std::string bash_script(const Level& root);
std::string zsh_script(const Level& root);
std::string fish_script(const Level& root);
std::string elvish_script(const Level& root);
std::string powershell_script(const Level& root);

}  // namespace quarnel::cli::completion
