#pragma once

// The desktop program's container commands: each reads its camelCase
// arguments in order, takes the current connection's engine handle and runs
// one core container operation, answering the engine's records as the core
// models write them.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "gui/commands/command_table.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::gui::commands {

// Runs an engine operation with the current connection's handle and gives
// its answer's text. The core's
// CoreApiError becomes its CommandError, a path or query value the request
// target refuses a "Command" error; the connection's own error passes as is.
// Callers name the operation before the call (a closure converted in the
// call is a temporary inside co_await, which GCC 12 destroys twice).
using EngineOperation = std::function<boost::asio::awaitable<::tidewharf::json::ValueOrText>(core::engine::EngineClient&)>;
boost::asio::awaitable<std::string> with_current_engine(const state::AppState& state, const EngineOperation& operation);

namespace container_commands {

using Answer = boost::asio::awaitable<std::string>;

Answer rename_container(const CommandContext& ctx, Invocation& inv);
Answer start_container(const CommandContext& ctx, Invocation& inv);
Answer stop_container(const CommandContext& ctx, Invocation& inv);
Answer restart_container(const CommandContext& ctx, Invocation& inv);
Answer pause_container(const CommandContext& ctx, Invocation& inv);
Answer unpause_container(const CommandContext& ctx, Invocation& inv);
Answer remove_container(const CommandContext& ctx, Invocation& inv);
Answer list_container(const CommandContext& ctx, Invocation& inv);
Answer inspect_container_config(const CommandContext& ctx, Invocation& inv);
Answer create_container(const CommandContext& ctx, Invocation& inv);
Answer create_and_run_container(const CommandContext& ctx, Invocation& inv);
// {ID, Expected} of the engine's reply under exactly those keys; a reply
// holding only "Id" answers {}.
Answer commit_container(const CommandContext& ctx, Invocation& inv);

}  // namespace container_commands
}  // namespace tidewharf::gui::commands
