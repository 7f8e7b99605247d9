// The bash completion script: one function that works out the subcommand level from the words
// typed so far and offers that level's words, matched against the current prefix.
#include <string>

#include "cli/completion/model.hpp"

namespace quarnel::cli::completion {
namespace {

struct Step {
  std::string from;  // level id the word is typed at
  std::string word;  // the subcommand name
  std::string to;    // level id it leads to
};

struct Entry {
  std::string id;  // "quarnel", "quarnel__serve"
  const Level* level;
};

void collect(const Level& level, const std::string& id, std::vector<Entry>& entries,
             std::vector<Step>& steps) {
  entries.push_back(Entry{.id = id, .level = &level});
  for (const Level& sub : level.subcommands) {
    const std::string sub_id = id + "__" + sub.name;
    steps.push_back(Step{.from = id, .word = sub.name, .to = sub_id});
    collect(sub, sub_id, entries, steps);
  }
}

std::string level_finder(const std::string& program, const std::vector<Step>& steps) {
  std::string text =
      "    for i in \"${COMP_WORDS[@]:0:COMP_CWORD}\"; do\n"
      "        case \"${cmd},${i}\" in\n"
      "            ,*)\n"
      "                cmd=\"" +
      program +
      "\"\n"
      "                ;;\n";
  for (const Step& step : steps) {
    text += "            " + step.from + "," + step.word + ")\n";
    text += "                cmd=\"" + step.to + "\"\n";
    text += "                ;;\n";
  }
  text +=
      "            *)\n"
      "                ;;\n"
      "        esac\n"
      "    done\n";
  return text;
}

// At a level with subcommands, their names come first; a positional with possible values offers
// those unless an option is being typed.
std::string level_case(const Entry& entry) {
  const Level& level = *entry.level;
  std::string text = "        " + entry.id + ")\n";
  const auto value_options = value_option_names(level);
  if (!value_options.empty()) {
    text += "            case \"${prev}\" in\n";
    text += "                " + join(value_options, "|") + ")\n";
    text += "                    COMPREPLY=( $(compgen -f -- \"${cur}\") )\n";
    text += "                    return 0\n";
    text += "                    ;;\n";
    text += "            esac\n";
  }
  std::vector<std::string> words = subcommand_names(level);
  const auto options = option_names(level);
  words.insert(words.end(), options.begin(), options.end());
  text += "            opts=\"" + join(words, " ") + "\"\n";
  const auto choices = positional_choices(level);
  if (!choices.empty()) {
    text += "            if [[ ${cur} != -* ]]; then\n";
    text += "                opts=\"" + join(choices, " ") + "\"\n";
    text += "            fi\n";
  }
  text += "            ;;\n";
  return text;
}

}  // namespace

std::string bash_script(const Level& root) {
  std::vector<Entry> entries;
  std::vector<Step> steps;
  collect(root, root.name, entries, steps);
  const std::string function = "_" + root.name;

  std::string text = function + "() {\n";
  text +=
      "    local i cur prev opts cmd\n"
      "    local IFS=$'\\n'\n"
      "    COMPREPLY=()\n"
      "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      "    prev=\"\"\n"
      "    if [[ ${COMP_CWORD} -gt 0 ]]; then\n"
      "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    fi\n"
      "    cmd=\"\"\n"
      "    opts=\"\"\n"
      "\n";
  text += level_finder(root.name, steps);
  text += "\n    case \"${cmd}\" in\n";
  for (const Entry& entry : entries) {
    text += level_case(entry);
  }
  text +=
      "        *)\n"
      "            return 0\n"
      "            ;;\n"
      "    esac\n"
      "    IFS=$' \\t\\n'\n"
      "    COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n"
      "    return 0\n"
      "}\n"
      "\n"
      "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || "
      "\"${BASH_VERSINFO[0]}\" -gt 4 ]]; then\n";
  text +=
      "    complete -F " + function + " -o nosort -o bashdefault -o default " + root.name + "\n";
  text += "else\n";
  text += "    complete -F " + function + " -o bashdefault -o default " + root.name + "\n";
  text += "fi\n";
  return text;
}

}  // namespace quarnel::cli::completion
