#include "cli/completions.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/completion/model.hpp"

namespace quarnel::cli {
namespace completion {
namespace {

Option describe_option(const CLI::Option& option) {
  Option described{.help = option.get_description(),
                   .takes_value = option.get_expected_max() > 0,
                   .value_name = option.get_type_name()};
  for (const std::string& name : option.get_snames()) {
    described.names.push_back("-" + name);
  }
  for (const std::string& name : option.get_lnames()) {
    described.names.push_back("--" + name);
  }
  return described;
}

bool is_builtin(const CLI::App& app, const CLI::Option* option) {
  return option == app.get_help_ptr() || option == app.get_version_ptr();
}

}  // namespace

Level describe(CLI::App& app) {
  Level level{.name = app.get_name(), .help = app.get_description()};
  const CLI::App& definition = app;
  for (const CLI::Option* option : definition.get_options()) {
    if (option->nonpositional() && !is_builtin(definition, option)) {
      level.options.push_back(describe_option(*option));
    } else if (!option->nonpositional()) {
      level.positionals.push_back(Positional{.name = option->get_name(),
                                             .help = option->get_description(),
                                             .choices = choices_in(option->get_type_name())});
    }
  }
  for (const CLI::Option* builtin : {definition.get_help_ptr(), definition.get_version_ptr()}) {
    if (builtin != nullptr) {
      level.options.push_back(describe_option(*builtin));
    }
  }
  for (CLI::App* sub : app.get_subcommands({})) {
    level.subcommands.push_back(describe(*sub));
  }
  return level;
}

std::vector<std::string> option_names(const Level& level) {
  std::vector<std::string> names;
  for (const Option& option : level.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
  }
  return names;
}

std::vector<std::string> value_option_names(const Level& level) {
  std::vector<std::string> names;
  for (const Option& option : level.options) {
    if (option.takes_value) {
      names.insert(names.end(), option.names.begin(), option.names.end());
    }
  }
  return names;
}

std::vector<std::string> subcommand_names(const Level& level) {
  std::vector<std::string> names;
  for (const Level& sub : level.subcommands) {
    names.push_back(sub.name);
  }
  return names;
}

std::vector<std::string> positional_choices(const Level& level) {
  if (level.positionals.empty()) {
    return {};
  }
  return level.positionals.front().choices;
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) {
      joined.append(separator);
    }
    joined.append(word);
  }
  return joined;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    result.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
  result.append(text.substr(start));
  return result;
}

}  // namespace completion

std::string completion_script(CLI::App& definition, Shell shell) {
  const completion::Level root = completion::describe(definition);
  switch (shell) {
    case Shell::bash:
      return completion::bash_script(root);
    case Shell::elvish:
      return completion::elvish_script(root);
    case Shell::fish:
      return completion::fish_script(root);
    case Shell::powershell:
      return completion::powershell_script(root);
    case Shell::zsh:
      return completion::zsh_script(root);
  }
  return {};
}

std::string completion_script(Shell shell) {
  return completion_script(*build_command_line(), shell);
}

void print_completions(Shell shell) {
  const std::string script = completion_script(shell);
  std::fwrite(script.data(), 1, script.size(), stdout);
  std::fflush(stdout);
}

}  // namespace quarnel::cli
