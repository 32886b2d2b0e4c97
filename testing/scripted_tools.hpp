#pragma once

// A tools folder holding one scripted stand-in under several tool names
// (the scripts share testing/play-answer), with the answers each command
// line gets and the log of the lines run.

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
  double delay_seconds = 0;  // waits this long before answering
};

class ScriptedTools {
 public:
  // `script`: below the source folder, e.g. "testing/wsl/scripted-tool".
  ScriptedTools(const std::filesystem::path& script, const std::vector<std::string>& names,
                const std::string& folder_prefix);
  const std::filesystem::path& dir() const { return tools_.path(); }
  // `line`: the tool's name and its arguments joined by blanks, as run.
  void answer(const std::string& line, const ScriptedToolAnswer& answer) const;
  // The lines run so far, in order.
  std::vector<std::string> calls() const;
  // Forgets the lines run so far.
  void clear_calls() const;

 private:
  TempDir tools_;
};

}  // namespace tidewharf::testing
