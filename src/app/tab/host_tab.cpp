#include "app/tab/host_tab.hpp"

#include <vector>

#include "app/tab/workspace.hpp"
#include "base/json.hpp"
#include "base/subprocess.hpp"
#include "base/text.hpp"

namespace quarnel::app::tab {
namespace {

std::string duration_text(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// Runs the host tool with these arguments; on failure the text is "{label}: {error}" when it
// could not be started and "{label} failed: {stderr}" when it did not succeed.
Expected<std::string> run_host_tool(const HostTool& tool, std::vector<std::string> args,
                                    std::string_view label) {
  process::Command command;
  command.argv.push_back(tool.program);
  command.argv.insert(command.argv.end(), std::make_move_iterator(args.begin()),
                      std::make_move_iterator(args.end()));
  command.timeout = tool.timeout;
  const auto outcome = process::run(command);
  if (!outcome) {
    return fail(std::string(label) + ": " + outcome.error());
  }
  if (outcome->timed_out) {
    return fail(std::string(label) + " failed: timed out after " + duration_text(tool.timeout));
  }
  if (!outcome->success()) {
    return fail(std::string(label) + " failed: " + text::decode_utf8_lossy(outcome->err));
  }
  return outcome->out;
}

}  // namespace

Status open_tab(std::string_view tab_name, std::string_view url, std::string_view icon_svg,
                const HostTool& tool) {
  const auto workspace_text =
      run_host_tool(tool, {"nimbrel", "workspace", "get"}, "zarnik-cli workspace get");
  if (!workspace_text) {
    return fail(workspace_text.error());
  }
  // The panel walk needs no recursion, so a workspace of any depth is read.
  const auto workspace = json::parse(*workspace_text, json::Depth::any);
  if (!workspace) {
    return fail("parse workspace JSON: " + workspace.error());
  }
  auto panel_id = choose_panel(*workspace);
  if (!panel_id) {
    return fail(panel_id.error());
  }
  const auto added = run_host_tool(
      tool,
      {"nimbrel", "workspace", "add-tab", "--panel-id", *panel_id, "--panel-type",
       std::string(panel_type), "--display-name", std::string(tab_name), "--display-icon",
       icon_data_uri(icon_svg), "--initial-state", json::compact(Json{{"url", url}})},
      "zarnik-cli add-tab");
  if (!added) {
    return fail(added.error());
  }
  return {};
}

Status remove_tab(std::string_view tab_name, const HostTool& tool) {
  const auto removed =
      run_host_tool(tool, {"nimbrel", "workspace", "remove-tab", "--name", std::string(tab_name)},
                    "zarnik-cli remove-tab");
  if (!removed) {
    return fail(removed.error());
  }
  return {};
}

}  // namespace quarnel::app::tab
