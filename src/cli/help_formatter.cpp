#include "cli/help_formatter.hpp"

#include "cli/command_line.hpp"

namespace quarnel::cli {
namespace {

void append_note(std::string& text, const std::string& note) {
  if (!text.empty()) {
    text += ' ';
  }
  text += "[" + note + "]";
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

}  // namespace

std::string HelpFormatter::make_option_name(const CLI::Option* option, bool is_positional) const {
  if (is_positional) {
    return "<" + option->get_name() + ">";
  }
  return CLI::Formatter::make_option_name(option, is_positional);
}

// Flags and positionals show no value; an option shows its value name.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (option->get_positional() || option->get_expected_max() == 0) {
    return {};
  }
  return " " + option->get_type_name();
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string text = option->get_description();
  if (!option->get_default_str().empty()) {
    append_note(text, "default: " + option->get_default_str());
  }
  if (!option->get_envname().empty()) {
    append_note(text, "env: " + option->get_envname());
  }
  if (const auto choices = choices_in(option->get_type_name()); !choices.empty()) {
    append_note(text, "possible values: " + joined(choices));
  }
  return text;
}

}  // namespace quarnel::cli
