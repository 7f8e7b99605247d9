// The elvish completion script: an argument completer that walks the typed words down the known
// subcommands, then offers that level's candidates, or file names after an option that takes a
// value. Elvish itself matches the candidates against the word being typed.
#include <string>

#include "cli/completion/model.hpp"

namespace quarnel::cli::completion {
namespace {

std::string single_quoted(std::string_view text) {
  // Appended in order: g++ 12 at -O3 warns falsely (-Wstringop-overflow) on `"'" + std::string&&`.
  std::string quoted = "'";
  return quoted.append(replace_all(text, "'", "''")).append("'");
}

std::string candidate(std::string_view word, std::string_view help) {
  if (help.empty()) {
    return "                cand " + single_quoted(word) + " ''\n";
  }
  return "                cand " + single_quoted(word) + " " + single_quoted(help) + "\n";
}

void write_level(const Level& level, const std::string& path, std::string& candidates,
                 std::string& value_options) {
  candidates += "            &" + single_quoted(path) + "= {\n";
  for (const Level& sub : level.subcommands) {
    candidates += candidate(sub.name, sub.help);
  }
  for (const std::string& choice : positional_choices(level)) {
    candidates += candidate(choice, "");
  }
  for (const Option& option : level.options) {
    for (const std::string& name : option.names) {
      candidates += candidate(name, option.help);
    }
  }
  candidates += "            }\n";
  std::vector<std::string> names;
  for (const std::string& name : value_option_names(level)) {
    names.push_back(single_quoted(name));
  }
  value_options += "            &" + single_quoted(path) + "=[" + join(names, " ") + "]\n";
  for (const Level& sub : level.subcommands) {
    write_level(sub, path + ";" + sub.name, candidates, value_options);
  }
}

}  // namespace

std::string elvish_script(const Level& root) {
  std::string candidates;
  std::string value_options;
  write_level(root, root.name, candidates, value_options);

  std::string text = "set edit:completion:arg-completer[" + root.name + "] = {|@words|\n";
  text +=
      "    fn cand {|text desc|\n"
      "        if (eq $desc '') {\n"
      "            edit:complex-candidate $text\n"
      "        } else {\n"
      "            edit:complex-candidate $text &display=$text'  '$desc\n"
      "        }\n"
      "    }\n"
      "    var value-options = [\n";
  text += value_options;
  text +=
      "    ]\n"
      "    var completions = [\n";
  text += candidates;
  text += "    ]\n";
  text += "    var level = " + single_quoted(root.name) + "\n";
  text +=
      "    for word $words[1..-1] {\n"
      "        var next = $level';'$word\n"
      "        if (has-key $completions $next) {\n"
      "            set level = $next\n"
      "        }\n"
      "    }\n"
      "    var current = $words[-1]\n"
      "    if (and (> (count $words) 1) (has-value $value-options[$level] $words[-2])) {\n"
      "        edit:complete-filename $current\n"
      "    } else {\n"
      "        $completions[$level]\n"
      "    }\n"
      "}\n";
  return text;
}

}  // namespace quarnel::cli::completion
