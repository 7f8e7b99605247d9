// The PowerShell completion script: a native argument completer that walks the typed words down
// the known subcommands and offers that level's candidates. After an option that takes a value
// it offers nothing, so PowerShell falls back to file names.
#include <string>

#include "cli/completion/model.hpp"

namespace quarnel::cli::completion {
namespace {

std::string single_quoted(std::string_view text) {
  // Appended in order: g++ 12 at -O3 warns falsely (-Wstringop-overflow) on `"'" + std::string&&`.
  std::string quoted = "'";
  return quoted.append(replace_all(text, "'", "''")).append("'");
}

// The tool tip may not be empty.
std::string result(std::string_view word, std::string_view kind, std::string_view help) {
  return "            [CompletionResult]::new(" + single_quoted(word) + ", " + single_quoted(word) +
         ", [CompletionResultType]::" + std::string(kind) + ", " +
         single_quoted(help.empty() ? word : help) + ")\n";
}

struct Script {
  std::vector<std::string> paths;
  std::string candidates;
  std::string value_options;
};

void write_level(const Level& level, const std::string& path, Script& script) {
  script.paths.push_back(single_quoted(path));
  script.candidates += "        " + single_quoted(path) + " {\n";
  for (const Level& sub : level.subcommands) {
    script.candidates += result(sub.name, "ParameterValue", sub.help);
  }
  for (const std::string& choice : positional_choices(level)) {
    script.candidates += result(choice, "ParameterValue", "");
  }
  for (const Option& option : level.options) {
    for (const std::string& name : option.names) {
      script.candidates += result(name, "ParameterName", option.help);
    }
  }
  script.candidates += "            break\n        }\n";
  std::vector<std::string> names;
  for (const std::string& name : value_option_names(level)) {
    names.push_back(single_quoted(name));
  }
  if (!names.empty()) {
    script.value_options +=
        "        " + single_quoted(path) + " { @(" + join(names, ", ") + "); break }\n";
  }
  for (const Level& sub : level.subcommands) {
    write_level(sub, path + ";" + sub.name, script);
  }
}

}  // namespace

std::string powershell_script(const Level& root) {
  Script script;
  write_level(root, root.name, script);

  std::string text =
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n"
      "\n";
  text += "Register-ArgumentCompleter -Native -CommandName " + single_quoted(root.name) +
          " -ScriptBlock {\n";
  text +=
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n";
  text += "    $levels = @(" + join(script.paths, ", ") + ")\n";
  text += "    $command = " + single_quoted(root.name) + "\n";
  text +=
      "    $previous = ''\n"
      "    foreach ($element in ($commandAst.CommandElements | Select-Object -Skip 1)) {\n"
      "        if ($element.Extent.EndOffset -ge $cursorPosition) {\n"
      "            break\n"
      "        }\n"
      "        $word = $element.Extent.Text\n"
      "        if ($levels -contains \"$command;$word\") {\n"
      "            $command = \"$command;$word\"\n"
      "        }\n"
      "        $previous = $word\n"
      "    }\n"
      "\n"
      "    $valueOptions = @(switch ($command) {\n";
  text += script.value_options;
  text +=
      "    })\n"
      "    if ($previous -ne '' -and $valueOptions -contains $previous) {\n"
      "        return\n"
      "    }\n"
      "\n"
      "    $candidates = @(switch ($command) {\n";
  text += script.candidates;
  text +=
      "    })\n"
      "    $candidates | Where-Object { $_.CompletionText -like \"$wordToComplete*\" }\n"
      "}\n";
  return text;
}

}  // namespace quarnel::cli::completion
