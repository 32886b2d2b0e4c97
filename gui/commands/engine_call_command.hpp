#pragma once

// Running one core engine operation as a front-end command: the current
// connection's handle, the operation, its CoreApiError as the command's.

#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::commands {

// `op(client)` gives an awaitable of a JSON value; its CoreApiError becomes
// the command's error (DockerApiError for an engine failure).
template <class Op>
auto run_engine_op_on(core::engine::EngineClient& client, Op op) -> decltype(op(client)) {
  try {
    co_return co_await op(client);
  } catch (const core::error::CoreApiError& e) {
    throw core::error::engine_error_into_command_error(e);
  }
}

// The same on the current connection's handle (current_docker).
template <class Op>
boost::asio::awaitable<nlohmann::json> run_engine_op(const state::AppState& state, Op op) {
  auto client = co_await state::current_docker(state);
  co_return co_await run_engine_op_on(client, std::move(op));
}

// The refusal of a create-reservation step no engine of this platform has.
[[noreturn]] inline void refuse_apple_reservation(const std::string& command) {
  throw core::error::CommandError(core::error::CommandError::Kind::Command,
                                  command + " is only supported on macOS Apple Container");
}

}  // namespace tidewharf::gui::commands
