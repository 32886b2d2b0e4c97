/*
 * Stops the engine, unregisters its distro and deletes the state file, strictly in that order; an
 * exception from one step skips those after it.
 */
#include "core/wsl/unregister.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/state_file.hpp"

namespace tidewharf::core::wsl {

boost::asio::awaitable<void> unregister_wsl_engine(const WslRuntime& runtime) {
  co_await stop_wsl_daemon(runtime);
  std::vector<std::string> args{"--unregister", std::string(kWslDistro)};
  const auto out = co_await run_wsl_command(runtime, "wsl", std::move(args), std::chrono::seconds(60));
  if (!out.success) {
    throw error::CoreApiError::other("wsl --unregister failed: " + out.stderr_text + " " + out.stdout_text);
  }
  // Reached only once WSL has dropped the distro, so a refused unregister does not get to this
  // deletion.
  remove_wsl_state_file(runtime.config().data_dir);
}

}  // namespace tidewharf::core::wsl
