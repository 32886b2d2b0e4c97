/*
 * Does nothing beyond handing the base class the script's path, two tool names and a label.
 */
#include "testing/scripted_wsl_tools.hpp"

namespace tidewharf::testing {

ScriptedWslTools::ScriptedWslTools()
    : ScriptedTools(std::filesystem::path("testing") / "wsl" / "scripted-tool", {"wsl", "sc"}, "tw-wsl-tools") {}

}  // namespace tidewharf::testing
