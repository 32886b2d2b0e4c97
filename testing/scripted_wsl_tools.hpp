#pragma once

// A tools folder holding the scripted wsl and sc stand-ins
// (testing/wsl/scripted-tool), with the answers each command line gets and
// the log of the lines run.

#include <filesystem>
#include <string>
#include <vector>

#include "testing/paths.hpp"

namespace tidewharf::testing {

struct ScriptedToolAnswer {
  std::string out;
  std::string err;
  int exit = 0;
  enum class Encoding { Utf8, Utf16, Utf16Bom } encoding = Encoding::Utf8;
  bool big = false;   // 1 MiB more of output
  bool hang = false;  // never ends on its own
};

class ScriptedWslTools {
 public:
  ScriptedWslTools();
  const std::filesystem::path& dir() const { return tools_.path(); }
  // `line`: the tool's name and its arguments joined by blanks, as run.
  void answer(const std::string& line, const ScriptedToolAnswer& answer);
  // The lines run so far, in order.
  std::vector<std::string> calls() const;

 private:
  TempDir tools_{"tw-wsl-tools"};
};

}  // namespace tidewharf::testing
