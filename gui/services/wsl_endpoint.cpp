/*
 * Both steps take the WSL runtime from the shared state and hand it to the core WSL code, but they
 * fail in different ways. The lookup reports a missing runtime inside its result, while the start
 * throws, with core API errors converted first.
 */
#include "gui/services/wsl_endpoint.hpp"

#include <optional>
#include <string>

#include "core/wsl/lifecycle.hpp"

namespace tidewharf::gui::services {

using core::error::CommandError;
using core::error::CoreApiError;

CommandError wsl_command_error(const CoreApiError& e) {
  if (const auto* docker = e.docker()) return CommandError(*docker);
  if (const auto* io = e.io()) return CommandError(*io);
  if (const auto* text = e.text()) return CommandError::other(*text);
  return CommandError::other(e.what());
}

boost::asio::awaitable<core::wsl::WslEndpointLookup> wsl2_daemon_port(state::AppState state) {
  const std::optional<state::WslRuntime> runtime = co_await state::wsl_runtime_if_set(state);
  if (!runtime) {
    core::wsl::WslEndpointLookup missing;
    // Goes through CommandError for its display form, so the text gains the "Other error: "
    // prefix.
    missing.failure = CommandError::other("WSL runtime is not initialized").what();
    co_return missing;
  }
  co_return co_await core::wsl::lookup_wsl2_endpoint(*runtime);
}

boost::asio::awaitable<std::uint16_t> start_managed_wsl_daemon(state::AppState state) {
  // Outside the try, so a failure to get the runtime passes on unconverted.
  const state::WslRuntime runtime = co_await state::wsl_runtime(state);
  try {
    co_return co_await core::wsl::start_wsl_daemon(runtime);
  } catch (const CoreApiError& e) {
    throw wsl_command_error(e);
  }
}

}  // namespace tidewharf::gui::services
