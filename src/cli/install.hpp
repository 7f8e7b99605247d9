#pragma once
// `quarnel install`: the two skill documents under ~/.claude/skills, the bash completion script
// under ~/.local/share/bash-completion/completions and its loader line in ~/.bashrc; then the
// MCP server's entry for the project's .mcp.json, printed, or with --mcp added to that file in
// the current directory.
#include "base/expected.hpp"

namespace quarnel::cli {

enum class WriteMcpConfig { no, yes };

Status run_install(WriteMcpConfig mcp);

}  // namespace quarnel::cli
