#pragma once
// `quarnel install`: the two skill documents under ~/.claude/skills, the bash completion script
// under ~/.local/share/bash-completion/completions and its loader line in ~/.bashrc.
#include "base/expected.hpp"

namespace quarnel::cli {

Status run_install();

}  // namespace quarnel::cli
