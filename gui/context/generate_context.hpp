#pragma once

// Builds the application context from constants, once per process, on a
// thread of its own with an 8 MiB stack.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gui/context/app_context.hpp"

namespace tidewharf::gui::context {

// A constant that does not parse (the development address, the package
// version, a window pattern).
class ContextBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The context thread could not be started: "unable to create thread with
// 8MiB stack".
class ContextThreadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The builder failed on its thread; what() is the one line the start-up
// writes to standard error before it ends with kContextPanicExitCode.
class ContextPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kContextPanicExitCode = 101;

// The usage-analytics plug-in's project key and endpoint when no run-time
// setting names them: empty in this build, so nothing is reported.
struct AnalyticsDefaults {
  std::string_view project_key;
  std::string_view endpoint;
};
inline constexpr AnalyticsDefaults kAnalyticsDefaults{"", ""};
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Throws ContextBuildError.
AppContext generate_context(std::unique_ptr<AssetProvider> assets, IconImage window_icon);

// generate_context on its own thread, joined before this returns. Throws
// ContextThreadError or ContextPanic.
AppContext generate_context_on_thread(std::unique_ptr<AssetProvider> assets, IconImage window_icon);
// Runs `build` on a thread with an 8 MiB stack and joins it; a failure of
// `build` becomes ContextPanic.
AppContext run_on_context_thread(std::function<AppContext()> build);

// Text parsers the builder uses; both throw ContextBuildError.
DevUrl parse_dev_url(std::string_view text);
SemanticVersion parse_semantic_version(std::string_view text);

}  // namespace tidewharf::gui::context
