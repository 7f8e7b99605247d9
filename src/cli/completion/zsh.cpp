// The zsh completion script: `_arguments` specs per level, `_describe` for subcommand names.
#include <string>

#include "cli/completion/model.hpp"

namespace quarnel::cli::completion {
namespace {

// Inside single quotes, and inside the brackets and colon-separated fields of a spec.
std::string spec_text(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\'') {
      escaped += "'\\''";
      continue;
    }
    if (c == '\\' || c == '[' || c == ']' || c == ':') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// "<PORT>" is shown as "PORT" in the completion message.
std::string message_name(std::string_view value_name) {
  if (value_name.size() > 2 && value_name.front() == '<' && value_name.back() == '>') {
    value_name = value_name.substr(1, value_name.size() - 2);
  }
  return spec_text(value_name);
}

std::string option_specs(const Option& option, const std::string& indent) {
  std::string text;
  for (const std::string& name : option.names) {
    std::string spec = name;
    if (option.takes_value) {
      spec += "=";
    }
    if (!option.help.empty()) {
      spec.append("[").append(spec_text(option.help)).append("]");
    }
    if (option.takes_value) {
      spec.append(":").append(message_name(option.value_name)).append(":_files");
    }
    text += indent + "'" + spec + "' \\\n";
  }
  return text;
}

// Texts are appended in order throughout: g++ 12 at -O3 takes `"literal" + std::string&&` (an
// insert at the front) for a copy of impossible size and warns with -Wstringop-overflow.
std::string positional_spec(const Positional& positional, std::size_t index) {
  std::string action = " ";
  if (!positional.choices.empty()) {
    action = "(";
    action.append(join(positional.choices, " ")).append(")");
  }
  std::string spec = "'";
  spec.append(std::to_string(index)).append(":").append(spec_text(positional.name)).append(":");
  return spec.append(action).append("'");
}

std::string function_name(const std::string& path) {
  std::string name = "_";
  return name.append(replace_all(path, "-", "_"));
}

// One function per level; a level with subcommands hands the rest of the line to theirs.
std::string level_function(const Level& level, const std::string& path) {
  const std::string indent = "        ";
  std::string text = function_name(path) + "() {\n";
  text += "    local curcontext=\"$curcontext\" state line\n";
  text += "    typeset -A opt_args\n";
  text += "    _arguments -s -S -C \\\n";
  for (const Option& option : level.options) {
    text += option_specs(option, indent);
  }
  std::size_t index = 1;
  for (const Positional& positional : level.positionals) {
    text += indent + positional_spec(positional, index++) + " \\\n";
  }
  if (level.subcommands.empty()) {
    text += indent + "&& return 0\n";
    text += "    return 1\n}\n\n";
    return text;
  }
  text += indent + "': :->subcommand' \\\n";
  text += indent + "'*:: :->argument' \\\n";
  text += indent + "&& return 0\n";
  text += "    case $state in\n";
  text += "        (subcommand)\n";
  text += "            local -a subcommands\n";
  text += "            subcommands=(\n";
  for (const Level& sub : level.subcommands) {
    text += "                '" + spec_text(sub.name) + ":" + spec_text(sub.help) + "'\n";
  }
  text += "            )\n";
  text += "            _describe -t subcommands '" + spec_text(level.name) +
          " subcommand' subcommands && return 0\n";
  text += "            ;;\n";
  text += "        (argument)\n";
  text += "            curcontext=\"${curcontext%:*:*}:" + path + "-$line[1]:\"\n";
  text += "            case $line[1] in\n";
  for (const Level& sub : level.subcommands) {
    text += "                (" + sub.name + ") " + function_name(path + "__" + sub.name) +
            " && return 0 ;;\n";
  }
  text += "            esac\n";
  text += "            ;;\n";
  text += "    esac\n";
  text += "    return 1\n}\n\n";
  return text;
}

void write_levels(const Level& level, const std::string& path, std::string& text) {
  text += level_function(level, path);
  for (const Level& sub : level.subcommands) {
    write_levels(sub, path + "__" + sub.name, text);
  }
}

}  // namespace

std::string zsh_script(const Level& root) {
  std::string text = "#compdef " + root.name + "\n\n";
  write_levels(root, root.name, text);
  const std::string function = function_name(root.name);
  text += "if [ \"$funcstack[1]\" = \"" + function + "\" ]; then\n";
  text += "    " + function + " \"$@\"\n";
  text += "else\n";
  text += "    compdef " + function + " " + root.name + "\n";
  text += "fi\n";
  return text;
}

}  // namespace quarnel::cli::completion
