/*
 * Turns a container command's arguments into one core container call and runs it on the current
 * connection's engine. A command first reads its arguments into an ipc parameter record, so a
 * malformed call is refused before an engine handle is asked for. run_container_call then wraps
 * the record as a ContainerCall, and with_current_engine fetches the handle, awaits the operation
 * and turns its errors into command errors. The commit builds its own request instead, because its
 * answer is cut down to two keys of the engine's reply.
 */
#include "gui/commands/container/container.hpp"

#include <stdexcept>
#include <utility>

#include "core/container/container_commit.hpp"
#include "core/container/container_ops.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;

asio::awaitable<std::string> with_current_engine(const state::AppState& state, const EngineOperation& operation) {
  // Stays outside the try block so that an error of the connection itself is not converted. The
  // handle lives in this coroutine's frame, which keeps the reference given to the operation valid
  // until its reply is in.
  auto engine = co_await state::current_docker(state);
  try {
    // The operation has to be awaited inside the try block: its coroutine throws while it is being
    // awaited, not when it is called.
    co_return (co_await operation(engine)).text();
  } catch (const core::error::CoreApiError& e) {
    throw core::error::engine_error_into_command_error(e);
  } catch (const std::invalid_argument& e) {
    // The request target refuses a path segment or query value it cannot
    // carry (an empty name, a control character).
    throw CommandError(CommandError::Kind::Command, e.what());
  }
}

namespace container_commands {
namespace {

// Runs one call of the core's container family.
template <class Call>
asio::awaitable<std::string> run_container_call(const CommandContext& ctx, Call call) {
  // A named value: the compiler mishandles a braced temporary bound to a
  // coroutine's by-value parameter.
  core::container::ContainerCall whole{std::move(call)};
  // The closure borrows `whole` and moves it out, so the operation can run once only. A second run
  // would send a moved-from call.
  const EngineOperation operation = [&](core::engine::EngineClient& engine) {
    return core::container::handle_container_ipc_call(std::move(whole), engine);
  };
  co_return co_await with_current_engine(ctx.state, operation);
}

std::string container_name_arg(Invocation& inv) { return required_arg<std::string>(inv.args(), inv.name(), "name"); }

template <class Params>
asio::awaitable<std::string> run_named(const CommandContext& ctx, Invocation& inv) {
  Params params{container_name_arg(inv)};
  co_return co_await run_container_call(ctx, std::move(params));
}

template <class Params>
asio::awaitable<std::string> run_with_timeout(const CommandContext& ctx, Invocation& inv) {
  // A missing timeout and a null one both leave the optional empty, and the stop or restart then
  // goes out without a `t` query value.
  Params params{container_name_arg(inv), optional_arg<std::int64_t>(inv.args(), inv.name(), "timeout")};
  co_return co_await run_container_call(ctx, std::move(params));
}

template <class CallKind>
asio::awaitable<std::string> run_create(const CommandContext& ctx, Invocation& inv) {
  // `params` is read before `config`, so a call that lacks both is refused for `params`.
  auto options = required_arg<ipc::CreateContainerOptions>(inv.args(), inv.name(), "params");
  auto config = required_arg<nlohmann::json>(inv.args(), inv.name(), "config");
  CallKind call{ipc::CreateContainerParams{std::move(options), std::move(config)}};
  co_return co_await run_container_call(ctx, std::move(call));
}

}  // namespace

Answer rename_container(const CommandContext& ctx, Invocation& inv) {
  // Read in a statement of its own, ahead of `newName`, so a call without either key is refused
  // for `name`.
  auto name = container_name_arg(inv);
  ipc::RenameContainerParams params{std::move(name), required_arg<std::string>(inv.args(), inv.name(), "newName")};
  co_return co_await run_container_call(ctx, std::move(params));
}
Answer start_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_named<ipc::StartContainerParams>(ctx, inv);
}
Answer pause_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_named<ipc::PauseContainerParams>(ctx, inv);
}
Answer unpause_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_named<ipc::UnpauseContainerParams>(ctx, inv);
}
Answer inspect_container_config(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_named<ipc::InspectContainerConfigParams>(ctx, inv);
}
Answer stop_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_with_timeout<ipc::StopContainerParams>(ctx, inv);
}
Answer restart_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_with_timeout<ipc::RestartContainerParams>(ctx, inv);
}
Answer remove_container(const CommandContext& ctx, Invocation& inv) {
  auto name = container_name_arg(inv);
  ipc::RemoveContainerParams params{std::move(name),
                                    optional_arg<ipc::RemoveContainerOptions>(inv.args(), inv.name(), "options")};
  co_return co_await run_container_call(ctx, std::move(params));
}
Answer list_container(const CommandContext& ctx, Invocation& inv) {
  // Missing or null options become a default record, which lists running containers only.
  auto params = optional_arg<ipc::ListContainersParams>(inv.args(), inv.name(), "options").value_or(ipc::ListContainersParams{});
  co_return co_await run_container_call(ctx, std::move(params));
}
Answer create_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_create<core::container::CreateContainerCall>(ctx, inv);
}
Answer create_and_run_container(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_create<core::container::CreateAndRunContainerCall>(ctx, inv);
}

Answer commit_container(const CommandContext& ctx, Invocation& inv) {
  auto name = container_name_arg(inv);
  ipc::CommitContainerParams params{std::move(name),
                                    required_arg<ipc::CommitContainerOptions>(inv.args(), inv.name(), "options")};
  // The closure borrows `params` from this coroutine's frame, which outlives the awaited
  // operation. The target is formed inside the closure so that a name or option it refuses is
  // caught by with_current_engine and becomes a "Command" error.
  const EngineOperation operation = [&](core::engine::EngineClient& engine) -> asio::awaitable<json::ValueOrText> {
    core::engine::EngineRequest commit{.method = "POST", .target = core::container::commit_target(params).str(), .body = "{}"};
    auto reply = co_await core::engine::docker_json(engine, std::move(commit));
    // Only the reply's "ID" and "Expected" texts are the answer; the
    // engine's "Id" is not one of them.
    nlohmann::ordered_json answer = nlohmann::ordered_json::object();
    // Keys match by exact case and their values must be texts. A reply of
    // {"ID":"sha256:1","Expected":"e","Id":"x","Other":1} gives {"ID":"sha256:1","Expected":"e"};
    // a reply that is no object gives {}. The ordered object keeps "ID" first, where a plain json
    // object would sort "Expected" before it.
    for (const char* key : {"ID", "Expected"}) {
      if (reply.is_object() && reply.contains(key) && reply[key].is_string()) answer[key] = reply[key].get<std::string>();
    }
    co_return json::ValueOrText::written(answer.dump());
  };
  co_return co_await with_current_engine(ctx.state, operation);
}

}  // namespace container_commands
}  // namespace tidewharf::gui::commands
