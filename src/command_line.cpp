#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "help_formatter.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel {
namespace {

constexpr std::string_view description =
    "Mouser Electronics search: CLI, backend HTTP service, and webview app";

constexpr std::uint64_t port_max = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t limit_max = std::numeric_limits<std::uint32_t>::max();

// The parser's own integer reading would also take signs, hex and octal; values here are plain
// decimal numbers.
CLI::Validator whole_number(std::uint64_t max) {
  return CLI::Validator(
      [max](std::string& value) -> std::string {
        if (parse_whole_number(value, max)) {
          return {};
        }
        return "'" + value + "' is not a whole number from 0 to " + std::to_string(max);
      },
      "", "whole number");
}

// Text arguments travel into JSON bodies, which hold UTF-8 only.
CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        if (text::is_valid_utf8(value)) {
          return {};
        }
        return "the value is not valid UTF-8";
      },
      "", "UTF-8 text");
}

// The possible values, listed in braces as the value's type so help and completions show them.
std::string brace_list(const std::vector<std::string>& names) {
  std::string list = "{";
  for (const std::string& name : names) {
    list.append(list.size() > 1 ? "," : "").append(name);
  }
  return list + "}";
}

CLI::Validator one_of(const std::vector<std::string>& names) {
  CLI::Validator choices = CLI::IsMember(names);
  choices.description("");
  return choices;
}

// A value limited to a list names the list as its type, for help and completions.
CLI::Option* limit_to(CLI::Option* option, const std::vector<std::string>& names) {
  return option->type_name(brace_list(names))->check(one_of(names));
}

CLI::Option* add_value(CLI::App& sub, const std::string& name, const std::string& help) {
  return sub.add_option(name, CLI::callback_t{}, help, false);
}

CLI::Option* add_positional(CLI::App& sub, const std::string& name, const std::string& help) {
  return add_value(sub, name, help)->required();
}

CLI::Option* add_flag(CLI::App& sub, const std::string& name, const std::string& help) {
  return sub.add_flag(name, help)->disable_flag_override();
}

CLI::Option* add_api(CLI::App& sub, const std::string& help) {
  return add_value(sub, "--api", help)
      ->type_name("<API>")
      ->envname("MOUSER_API")
      ->check(utf8_text());
}

CLI::App* add_subcommand(CLI::App& app, const std::string& name, const std::string& help) {
  CLI::App* sub = app.add_subcommand(name, help);
  // With a callback of its own a subcommand reads its environment and checks its values only
  // when it is the chosen one.
  sub->parse_complete_callback([] {});
  return sub;
}

void add_serve(CLI::App& app) {
  CLI::App* sub = add_subcommand(
      app, "serve",
      "Run the backend HTTP proxy on port 8775 (replacement for the old "
      "ostrel/services/mouser/server). Keeps the API key server-side, caches responses "
      "in-memory, exposes a JSON API used by CLI + app");
  add_value(*sub, "--port", "Port to listen on")
      ->type_name("<PORT>")
      ->default_str("8775")
      ->envname("MOUSER_PORT")
      ->check(whole_number(port_max));
}

void add_search(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "search", "One-shot search: prints JSON results for a keyword or MPN");
  add_positional(*sub, "KEYWORD", "Keyword, manufacturer part number, or Mouser part number")
      ->check(utf8_text());
  add_value(*sub, "--limit", "Max results (1-50)")
      ->type_name("<LIMIT>")
      ->default_str("10")
      ->check(whole_number(limit_max));
  add_flag(*sub, "--in-stock-only", "Only parts currently in stock");
  add_api(*sub, "Backend URL (defaults to $MOUSER_API or http://127.0.0.1:8775)");
}

void add_part(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "part", "One-shot part lookup: prints JSON for a specific part");
  add_positional(*sub, "PART_NUMBER", "Mouser PN (511-STM32F103RBT6) or MPN (STM32F103RBT6)")
      ->check(utf8_text());
  add_api(*sub, "");
}

void add_health(CLI::App& app) {
  CLI::App* sub = add_subcommand(
      app, "health", "Check backend/service health (reachability + API-key + test call)");
  add_api(*sub, "");
}

void add_app(CLI::App& app) {
  CLI::App* sub = add_subcommand(app, "app",
                                 "Open the Mouser search webview as a Nimbrel tab. Runs a local "
                                 "HTTP server, talks to a backend for real API calls");
  add_value(*sub, "--port", "Port the local app server listens on")
      ->type_name("<PORT>")
      ->default_str("8789")
      ->check(whole_number(port_max));
  add_api(*sub,
          "Backend URL for Mouser API calls (defaults to $MOUSER_API or http://127.0.0.1:8775)");
  add_value(*sub, "--tab-name", "Nimbrel tab name")
      ->type_name("<TAB_NAME>")
      ->default_str("Mouser Search")
      ->check(utf8_text());
  add_flag(*sub, "--no-tab", "Skip opening the Nimbrel tab (useful for local browser testing)");
  add_flag(*sub, "--dev", "Enable `/eval` hot-patch channel for development")
      ->envname("QUARNEL_DEV")
      ->check(one_of({"true", "false"}));
}

void add_install(CLI::App& app) {
  add_subcommand(app, "install", "Install SKILL.md + bash completions to ~/.claude and ~/.local");
}

void add_completions(CLI::App& app) {
  CLI::App* sub =
      add_subcommand(app, "completions", "Print bash completion script (used by `install`)");
  limit_to(add_positional(*sub, "SHELL", ""), {shell_names.begin(), shell_names.end()});
}

// `quarnel help [SUBCOMMAND]`, as the parser offers it; dispatch prints the help it names.
void add_help(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    names.push_back(sub->get_name());
  }
  names.emplace_back(help_subcommand);
  CLI::App* sub = add_subcommand(app, std::string(help_subcommand),
                                 "Print this message or the help of the given subcommand(s)");
  limit_to(add_value(*sub, std::string(help_target), "The subcommand whose help to print"), names);
}

// Help is answered as soon as it is seen, for the level where it stands: `quarnel --help search`
// is the top level's help, and a missing keyword or a bad variable does not hide it.
void answer_help_at_once(CLI::App& app) {
  if (CLI::Option* help = app.get_help_ptr()) {
    help->trigger_on_parse()->each([](const std::string&) { throw CLI::CallForHelp(); });
  }
  for (CLI::App* sub : app.get_subcommands({})) {
    answer_help_at_once(*sub);
  }
}

// ---- Reading the parsed values -------------------------------------------------------------

std::string missing(std::string_view id) {
  return "the following required argument was not provided: " + std::string(id);
}

const CLI::Option* option(const CLI::App& sub, std::string_view name) {
  return sub.get_option_no_throw(std::string(name));
}

// The value from the command line or the environment, else the definition's default.
Expected<std::string> value_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr) {
    return fail(missing(id));
  }
  if (!opt->results().empty()) {
    return opt->results().back();
  }
  if (!opt->get_default_str().empty()) {
    return opt->get_default_str();
  }
  return fail(missing(id));
}

std::optional<std::string> optional_value_of(const CLI::App& sub, std::string_view name) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr || opt->results().empty()) {
    return std::nullopt;
  }
  return opt->results().back();
}

// A flag is on when given, or when its environment variable says "true".
Expected<bool> flag_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  const CLI::Option* opt = option(sub, name);
  if (opt == nullptr) {
    return fail(missing(id));
  }
  return !opt->results().empty() && opt->results().back() == "true";
}

template <class Number>
Expected<Number> number_of(const CLI::App& sub, std::string_view name, std::string_view id) {
  auto text = value_of(sub, name, id);
  if (!text) {
    return fail(text.error());
  }
  auto number = parse_whole_number(*text, std::numeric_limits<Number>::max());
  if (!number) {
    return fail(missing(id));
  }
  return static_cast<Number>(*number);
}

Expected<Commands> read_serve(const CLI::App& sub) {
  auto port = number_of<std::uint16_t>(sub, "--port", "port");
  if (!port) {
    return fail(port.error());
  }
  return service::ServeArgs{.port = *port};
}

Expected<Commands> read_search(const CLI::App& sub) {
  auto keyword = value_of(sub, "KEYWORD", "keyword");
  auto limit = number_of<std::uint32_t>(sub, "--limit", "limit");
  auto in_stock_only = flag_of(sub, "--in-stock-only", "in_stock_only");
  for (const auto* error : {keyword ? nullptr : &keyword.error(), limit ? nullptr : &limit.error(),
                            in_stock_only ? nullptr : &in_stock_only.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  return cli::SearchArgs{.keyword = *keyword,
                         .limit = *limit,
                         .in_stock_only = *in_stock_only,
                         .api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_part(const CLI::App& sub) {
  auto part_number = value_of(sub, "PART_NUMBER", "part_number");
  if (!part_number) {
    return fail(part_number.error());
  }
  return cli::PartArgs{.part_number = *part_number, .api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_health(const CLI::App& sub) {
  return cli::HealthArgs{.api = optional_value_of(sub, "--api")};
}

Expected<Commands> read_app(const CLI::App& sub) {
  auto port = number_of<std::uint16_t>(sub, "--port", "port");
  auto tab_name = value_of(sub, "--tab-name", "tab_name");
  auto no_tab = flag_of(sub, "--no-tab", "no_tab");
  auto dev = flag_of(sub, "--dev", "dev");
  for (const auto* error : {port ? nullptr : &port.error(), tab_name ? nullptr : &tab_name.error(),
                            no_tab ? nullptr : &no_tab.error(), dev ? nullptr : &dev.error()}) {
    if (error != nullptr) {
      return fail(*error);
    }
  }
  return app::AppArgs{.port = *port,
                      .api = optional_value_of(sub, "--api"),
                      .tab_name = *tab_name,
                      .no_tab = *no_tab,
                      .dev = *dev};
}

Expected<Commands> read_install(const CLI::App& /*sub*/) {
  return Install{};
}

Expected<Commands> read_completions(const CLI::App& sub) {
  auto name = value_of(sub, "SHELL", "shell");
  if (!name) {
    return fail(name.error());
  }
  auto shell = shell_from_name(*name);
  if (!shell) {
    return fail(missing("shell"));
  }
  return Completions{.shell = *shell};
}

struct Reader {
  std::string_view name;
  Expected<Commands> (*read)(const CLI::App&);
};

constexpr std::array<Reader, 7> readers = {{
    {"serve", read_serve},
    {"search", read_search},
    {"part", read_part},
    {"health", read_health},
    {"app", read_app},
    {"install", read_install},
    {"completions", read_completions},
}};

}  // namespace

std::string_view shell_name(Shell shell) {
  return shell_names.at(static_cast<std::size_t>(shell));
}

std::optional<Shell> shell_from_name(std::string_view name) {
  for (std::size_t i = 0; i < shell_names.size(); ++i) {
    if (shell_names.at(i) == name) {
      return static_cast<Shell>(i);
    }
  }
  return std::nullopt;
}

std::vector<std::string> spell_out_empty_values(std::vector<std::string> args) {
  std::vector<std::string> spelled;
  bool options_ended = false;
  for (std::string& arg : args) {
    if (arg == "--") {
      options_ended = true;
    }
    if (!options_ended && arg.size() > 3 && arg.starts_with("--") &&
        arg.find('=') == arg.size() - 1) {
      arg.pop_back();
      spelled.push_back(std::move(arg));
      spelled.emplace_back();
      continue;
    }
    spelled.push_back(std::move(arg));
  }
  return spelled;
}

std::optional<std::string> flag_given_a_value(const CLI::App& parsed,
                                              const std::vector<std::string>& args) {
  const std::vector<CLI::App*> chosen = parsed.get_subcommands();
  const CLI::App& level = chosen.empty() ? parsed : *chosen.front();
  for (const std::string& arg : args) {
    if (arg == "--") {
      break;
    }
    const auto equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string::npos) {
      continue;
    }
    const CLI::Option* option = level.get_option_no_throw(arg.substr(0, equals));
    if (option != nullptr && option->get_expected_max() == 0) {
      return "unexpected value '" + arg.substr(equals + 1) + "' for '" + arg.substr(0, equals) +
             "' found; a flag takes no value";
    }
  }
  return std::nullopt;
}

std::vector<std::string> choices_in(std::string_view type_name) {
  if (type_name.size() < 2 || type_name.front() != '{' || type_name.back() != '}') {
    return {};
  }
  std::vector<std::string> choices;
  std::string current;
  for (char c : type_name.substr(1, type_name.size() - 2)) {
    if (c == ',') {
      choices.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  choices.push_back(std::move(current));
  return choices;
}

std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t max) {
  if (text.empty()) {
    return std::nullopt;
  }
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

std::unique_ptr<CLI::App> build_command_line() {
  auto app = std::make_unique<CLI::App>(std::string(description), std::string(program_name));
  app->formatter(std::make_shared<HelpFormatter>());
  app->set_version_flag("-V,--version", "quarnel " + std::string(build::version));
  app->require_subcommand(1);
  add_serve(*app);
  add_search(*app);
  add_part(*app);
  add_health(*app);
  add_app(*app);
  add_install(*app);
  add_completions(*app);
  add_help(*app);
  answer_help_at_once(*app);
  return app;
}

CLI::App* find_subcommand(CLI::App& app, std::string_view name) {
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == name) {
      return sub;
    }
  }
  return nullptr;
}

Expected<Cli> read_cli(const CLI::App& parsed) {
  const std::vector<CLI::App*> chosen = parsed.get_subcommands();
  if (chosen.empty()) {
    return fail("a subcommand is required but one was not provided");
  }
  const CLI::App& sub = *chosen.front();
  for (const Reader& reader : readers) {
    if (sub.get_name() == reader.name) {
      auto command = reader.read(sub);
      if (!command) {
        return fail(command.error());
      }
      return Cli{.command = std::move(*command)};
    }
  }
  return fail("the subcommand '" + sub.get_name() + "' wasn't recognized");
}

}  // namespace quarnel
