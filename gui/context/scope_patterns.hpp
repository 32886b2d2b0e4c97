#pragma once

// A scope as the plug-in commands check it: allow and deny pattern texts,
// path patterns still naming their base-directory variable ("$HOME/**"), so
// the one resolver of those variables, the plug-ins' own, makes them folders
// at the moment of the check.

#include <string>
#include <vector>

namespace tidewharf::gui::context {

struct ScopePatterns {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

}  // namespace tidewharf::gui::context
