#pragma once

// A temporary home for the plug-in tests: $HOME, $XDG_DATA_HOME and the
// data folder inside one temporary folder, a recording shell over it, and
// the plug-ins' state, with one call to run a command as the front-end would.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "gui/context/command_check.hpp"
#include "gui/context/context_test_support.hpp"
#include "gui/plugins/dispatch.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::plugins {

// The file-system scope the program gives the front-end, as its context
// makes it: the home folder, less the data folder's secrets.
inline ScopeLists home_scope_without_secrets() {
  const context::PermissionAuthority& authority = context::test_support::test_context().authority;
  return context::plugin_call_scope(authority, context::check_plugin_call(authority, "plugin:fs|read_file", "main"));
}

class PluginHome {
 public:
  PluginHome()
      : home_env_("HOME", dir_.path().string()),
        data_env_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
        app_(data_dir(), dir_.path() / "resources") {
    std::filesystem::create_directories(data_dir());
  }

  std::filesystem::path home() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / ".local/share/app.tidewharf"; }
  testing::RecordingAppHandle& app() { return app_; }
  PluginServices& services() { return services_; }

  nlohmann::ordered_json call(std::string_view module, std::string_view command, const nlohmann::json& args,
                              const ScopeLists& scope = home_scope_without_secrets()) {
    PluginCallContext ctx{app_, services_, scope};
    return testing::run_async(dispatch_plugin(module, command, args, ctx));
  }

  // The message of the CommandError the call fails with; "" when it succeeds.
  std::string refusal(std::string_view module, std::string_view command, const nlohmann::json& args,
                      const ScopeLists& scope = home_scope_without_secrets()) {
    try {
      call(module, command, args, scope);
    } catch (const core::error::CommandError& e) {
      return e.message();
    }
    return "";
  }

 private:
  testing::TempDir dir_{"tw-plugins"};
  testing::ScopedEnv home_env_;
  testing::ScopedEnv data_env_;
  testing::RecordingAppHandle app_;
  PluginServices services_;
};

}  // namespace tidewharf::gui::plugins
