// The fish completion script: one `complete` line per option, subcommand and possible value,
// each guarded by the subcommand it belongs to.
#include <string>

#include "cli/completion/model.hpp"

namespace quarnel::cli::completion {
namespace {

std::string single_quoted(std::string_view text) {
  // Appended in order: g++ 12 at -O3 warns falsely (-Wstringop-overflow) on `"'" + std::string&&`.
  std::string quoted = "'";
  return quoted.append(replace_all(replace_all(text, "\\", "\\\\"), "'", "\\'")).append("'");
}

std::string option_line(const std::string& head, const Option& option) {
  std::string line = head;
  for (const std::string& name : option.names) {
    if (name.starts_with("--")) {
      line += " -l " + name.substr(2);
    } else {
      line += " -s " + name.substr(1);
    }
  }
  if (option.takes_value) {
    line += " -r";
  }
  if (!option.help.empty()) {
    line += " -d " + single_quoted(option.help);
  }
  return line + "\n";
}

// `condition` selects the level: the top before any subcommand, a subcommand once typed.
void write_level(const Level& level, const std::string& program, const std::string& condition,
                 std::string& text) {
  const std::string head = "complete -c " + program + " -n " + single_quoted(condition);
  for (const Option& option : level.options) {
    text += option_line(head, option);
  }
  for (const Level& sub : level.subcommands) {
    text += head + " -f -a " + single_quoted(sub.name) + " -d " + single_quoted(sub.help) + "\n";
  }
  const auto choices = positional_choices(level);
  if (!choices.empty()) {
    text += head + " -f -a " + single_quoted(join(choices, " ")) + "\n";
  }
}

}  // namespace

std::string fish_script(const Level& root) {
  std::string text;
  write_level(root, root.name, "__fish_use_subcommand", text);
  for (const Level& sub : root.subcommands) {
    write_level(sub, root.name, "__fish_seen_subcommand_from " + sub.name, text);
  }
  return text;
}

}  // namespace quarnel::cli::completion
