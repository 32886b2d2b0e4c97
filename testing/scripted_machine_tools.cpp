/*
 * Fixes the script, the two tool names and the folder prefix that ScriptedTools installs.
 */
#include "testing/scripted_machine_tools.hpp"

namespace tidewharf::testing {

ScriptedMachineTools::ScriptedMachineTools()
    : ScriptedTools(std::filesystem::path("testing") / "machine" / "scripted-tool", {"colima", "podman"},
                    "tw-machine-tools") {}

}  // namespace tidewharf::testing
