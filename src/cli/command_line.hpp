#pragma once
// The command-line vocabulary of quarnel: the program, its subcommands and every argument
// with its value name, default, environment fallback and help text. The definition is built
// afresh for parsing and again for every completion script, so both always agree.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "base/expected.hpp"
#include "lookup/bom_command.hpp"
#include "lookup/mcp_stdio.hpp"
#include "lookup/oneshot.hpp"
#include "service/service.hpp"

// Only the files that build or read a definition include the parser itself.
namespace CLI {
class App;
}  // namespace CLI

namespace quarnel::cli {

inline constexpr std::string_view program_name = "quarnel";

enum class Shell { bash, elvish, fish, powershell, zsh };

// In the order the parser lists them.
inline constexpr std::array<std::string_view, 5> shell_names = {"bash", "elvish", "fish",
                                                                "powershell", "zsh"};

std::string_view shell_name(Shell shell);
std::optional<Shell> shell_from_name(std::string_view name);

struct Install {
  bool mcp = false;  // also write the project's .mcp.json
};

struct Completions {
  Shell shell = Shell::bash;
};

// The chosen subcommand with its arguments, one alternative per subcommand in listing order.
using Commands =
    std::variant<service::ServeArgs, lookup::SearchArgs, lookup::PartArgs, lookup::BomArgs,
                 lookup::HealthArgs, app::AppArgs, lookup::McpArgs, Install, Completions>;

struct Cli {
  Commands command;
};

// The parser's own `help` subcommand and its optional positional naming a subcommand.
inline constexpr std::string_view help_subcommand = "help";
inline constexpr std::string_view help_target = "SUBCOMMAND";

// The complete definition; every call builds an identical, independent one.
std::unique_ptr<CLI::App> build_command_line();

// The named subcommand of a definition, or nullptr.
CLI::App* find_subcommand(CLI::App& app, std::string_view name);

// The process arguments with every "--name=" (an empty value after "=") written as "--name" and
// an empty word, since the parser would otherwise take the next word as the value. Words after
// "--" are left alone.
std::vector<std::string> spell_out_empty_values(std::vector<std::string> args);

// The parser takes "--flag=true" as the flag; a flag takes no value, so that is a usage error.
// The message for the first flag given a value among the chosen subcommand's arguments.
std::optional<std::string> flag_given_a_value(const CLI::App& parsed,
                                              const std::vector<std::string>& args);

// Reads the chosen subcommand's values out of a definition that has parsed a command line.
// Fails with the message of the missing subcommand or argument.
Expected<Cli> read_cli(const CLI::App& parsed);

// The possible values of an argument limited to a list: its type name lists them in braces,
// "{bash,elvish,fish,powershell,zsh}". Empty for any other type name.
std::vector<std::string> choices_in(std::string_view type_name);

// A whole decimal number from 0 to `max`, written with digits only.
std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t max);

}  // namespace quarnel::cli
