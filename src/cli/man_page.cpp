#include "cli/man_page.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/help_formatter.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::cli {
namespace {

// The code point of the UTF-8 sequence at `at`, which is moved past it; U+FFFD for a broken one.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  const int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (length < 0) {
    return 0xFFFD;
  }
  std::uint32_t code = lead & (0x3Fu >> length);
  for (int i = 0; i < length; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      return 0xFFFD;
    }
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3Fu);
  }
  return code;
}

std::string unicode_escape(std::uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\[u%04X]", static_cast<unsigned>(code));
  return buffer;
}

std::string bold(std::string_view text) {
  return "\\fB" + roff_text(text) + "\\fR";
}

std::string italic(std::string_view text) {
  return "\\fI" + roff_text(text) + "\\fR";
}

// What the help lists, in its order: arguments without a group are hidden.
std::vector<const CLI::Option*> shown_options(const CLI::App& app, bool positional) {
  return app.get_options([positional](const CLI::Option* option) {
    return !option->get_group().empty() && option->get_positional() == positional;
  });
}

std::vector<const CLI::App*> shown_subcommands(const CLI::App& app) {
  return app.get_subcommands(
      [](const CLI::App* sub) { return !sub->get_group().empty() && !sub->get_disabled(); });
}

// "-h, --help" in bold, then the value name as the help shows it, in italics.
std::string option_tag(const HelpFormatter& formatter, const CLI::Option& option) {
  if (option.get_positional()) {
    return italic(formatter.make_option_name(&option, true));
  }
  std::string tag;
  for (const std::string& name : CLI::detail::split(option.get_name(false, true), ',')) {
    tag += (tag.empty() ? "" : ", ") + bold(name);
  }
  const std::string value = formatter.make_option_opts(&option);
  if (!value.empty()) {
    tag += " " + italic(value.substr(value.find_first_not_of(' ')));
  }
  return tag;
}

void write_options(const HelpFormatter& formatter, const std::vector<const CLI::Option*>& options,
                   std::string& page) {
  for (const CLI::Option* option : options) {
    page += ".TP\n" + option_tag(formatter, *option) + "\n";
    const std::string text = formatter.make_option_desc(option);
    if (!text.empty()) {
      page += roff_text(text) + "\n";
    }
  }
}

// The help's usage line, "quarnel search [OPTIONS] KEYWORD", without its label.
std::string usage_line(const HelpFormatter& formatter, const CLI::App& app,
                       const std::string& path) {
  std::string usage = formatter.make_usage(&app, path);
  if (const auto start = usage.find(path); start != std::string::npos) {
    usage.erase(0, start);
  }
  while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) {
    usage.pop_back();
  }
  return usage;
}

void write_subcommand(const HelpFormatter& formatter, const CLI::App& sub, std::string& page) {
  const std::string path = std::string(program_name) + " " + sub.get_name();
  page += ".SS " + roff_text(path) + "\n";
  page += bold(usage_line(formatter, sub, path)) + "\n.PP\n";
  page += roff_text(sub.get_description()) + "\n";
  write_options(formatter, shown_options(sub, true), page);
  write_options(formatter, shown_options(sub, false), page);
}

}  // namespace

std::string roff_text(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (line_start && (c == '.' || c == '\'')) {
      out += "\\&";
    }
    line_start = c == '\n';
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += unicode_escape(next_code_point(text, at));
      continue;
    }
    ++at;
    if (c == '\\') {
      out += "\\(rs";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

std::string man_page(const CLI::App& definition) {
  const HelpFormatter formatter;
  const std::string name(program_name);
  std::string page = ".\\\" Written from quarnel's command-line definition when it is built.\n";
  page +=
      ".TH QUARNEL 1 \"\" \"" + name + " " + std::string(build::version) + "\" \"User Commands\"\n";
  page += ".SH NAME\n" + name + " \\- " + roff_text(definition.get_description()) + "\n";
  page += ".SH SYNOPSIS\n" + bold(usage_line(formatter, definition, name)) + "\n";
  page += ".SH DESCRIPTION\n" + roff_text(definition.get_description()) + ".\n";
  page += "The subcommands:\n";
  for (const CLI::App* sub : shown_subcommands(definition)) {
    page += ".TP\n" + bold(sub->get_name()) + "\n" + roff_text(sub->get_description()) + "\n";
  }
  page += ".SH OPTIONS\n";
  write_options(formatter, shown_options(definition, false), page);
  page += ".SH SUBCOMMANDS\n";
  for (const CLI::App* sub : shown_subcommands(definition)) {
    write_subcommand(formatter, *sub, page);
  }
  return page;
}

}  // namespace quarnel::cli
