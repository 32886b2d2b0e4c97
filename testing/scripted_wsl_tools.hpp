#pragma once

// A tools folder holding the scripted wsl and sc stand-ins
// (testing/wsl/scripted-tool), with the answers each command line gets and
// the log of the lines run.

#include "testing/scripted_tools.hpp"

namespace tidewharf::testing {

class ScriptedWslTools : public ScriptedTools {
 public:
  ScriptedWslTools();
};

}  // namespace tidewharf::testing
