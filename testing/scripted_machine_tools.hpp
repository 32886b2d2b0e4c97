#pragma once

// A tools folder holding the scripted colima and podman stand-ins
// (testing/machine/scripted-tool): per command line its standard output,
// standard error, exit code and delay, and the log of the lines run. The
// usage probe of either tool, unanswered, runs the fixed usage script on
// this host.

#include "testing/scripted_tools.hpp"

namespace tidewharf::testing {

class ScriptedMachineTools : public ScriptedTools {
 public:
  ScriptedMachineTools();
};

}  // namespace tidewharf::testing
