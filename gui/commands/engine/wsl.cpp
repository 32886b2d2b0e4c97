/*
 * Answers the WSL engine commands with JSON text. Most handlers wrap their core call in a small
 * coroutine and pass it to on_runtime, which fetches the shared runtime, awaits the body on it and
 * maps a CoreApiError to the WSL commands' error. Starting the daemon goes through a service
 * instead, and the set-up hands a long-running stream to the stream registry and returns. Stop and
 * unregister drop the cached WSL2 clients once their core step has succeeded.
 */
#include "gui/commands/engine/wsl.hpp"

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/config.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/resources.hpp"
#include "core/wsl/setup.hpp"
#include "core/wsl/setup_stream.hpp"
#include "core/wsl/unregister.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/services/wsl_endpoint.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_task.hpp"
#include "gui/streaming/wsl_setup_frames.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands::wsl_commands {
namespace {

namespace asio = boost::asio;
using state::WslRuntime;

// The body on the runtime, its core failures in the WSL commands' mapping.
template <class F>
asio::awaitable<std::string> on_runtime(state::AppState app_state, F body) {
  // Fetched outside the try, so a missing runtime fails with the accessor's own error, unmapped.
  // The runtime then lives in this coroutine's frame, which lets the bodies use it by reference
  // across their awaits.
  const WslRuntime runtime = co_await state::wsl_runtime(app_state);
  try {
    // The await must stand inside the try: calling body only creates a lazy coroutine, and its
    // failures surface when it is awaited.
    co_return co_await body(runtime);
  } catch (const core::error::CoreApiError& e) {
    throw services::wsl_command_error(e);
  }
}

// Shared by detect_wsl and get_daemon_status, so both report the same engine state in the same
// form.
asio::awaitable<std::string> engine_status(const CommandContext& ctx) {
  auto body = [](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    const auto status = co_await core::wsl::detect_wsl_engine_status(runtime);
    co_return json::to_text(status);
  };
  co_return co_await on_runtime(ctx.state, body);
}

}  // namespace

asio::awaitable<std::string> detect_wsl(const CommandContext& ctx, Invocation&) { co_return co_await engine_status(ctx); }

asio::awaitable<std::string> get_daemon_status(const CommandContext& ctx, Invocation&) {
  co_return co_await engine_status(ctx);
}

asio::awaitable<std::string> start_dockerd(const CommandContext& ctx, Invocation&) {
  // The port is answered as bare digits, which is already a JSON number: 40001 gives the text
  // 40001, without quotes.
  const std::uint16_t port = co_await services::start_managed_wsl_daemon(ctx.state);
  co_return std::to_string(port);
}

asio::awaitable<std::string> stop_dockerd(const CommandContext& ctx, Invocation&) {
  // Captures live in the closure and not in the coroutine it makes. on_runtime keeps its own copy
  // of the closure until the body has finished, so app_state stays valid across both awaits.
  auto body = [app_state = ctx.state](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    co_await core::wsl::stop_wsl_daemon(runtime);
    // Only a stopped engine's clients go: a failed stop leaves it serving.
    co_await state::invalidate_wsl2_client_caches(app_state);
    // The answer has to be JSON text, so a command without a result gives the word null.
    co_return "null";
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> unregister_distro(const CommandContext& ctx, Invocation&) {
  auto body = [app_state = ctx.state](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    // A failure here throws past the next step, so the cached clients are kept while the distro
    // may still be there.
    co_await core::wsl::unregister_wsl_engine(runtime);
    co_await state::invalidate_wsl2_client_caches(app_state);
    // dump() adds the quotes and escapes that make the sentence a JSON string.
    co_return nlohmann::json("Successfully unregistered distro 'tidewharf-backend'").dump();
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> get_wsl_resource_usage(const CommandContext& ctx, Invocation&) {
  auto body = [](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    const auto usage = co_await core::wsl::probe_wsl_resource_usage(runtime);
    co_return json::to_text(usage);
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> read_daemon_config(const CommandContext& ctx, Invocation&) {
  auto body = [](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    const auto config = co_await core::wsl::read_wsl_daemon_config(runtime);
    co_return json::to_text(config);
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> write_daemon_config(const CommandContext& ctx, Invocation& inv) {
  // Read before the runtime is fetched, so a missing config is reported as such even while no
  // runtime exists.
  auto config = required_arg<std::string>(inv.args(), inv.name(), "config");
  auto body = [config = std::move(config)](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    // The whole apply, restart and rollback included: the outcome is left
    // for a later read to show.
    (void)co_await core::wsl::apply_wsl_daemon_config(runtime, config);
    co_return "null";
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> apply_daemon_config(const CommandContext& ctx, Invocation& inv) {
  auto config = required_arg<std::string>(inv.args(), inv.name(), "config");
  auto body = [config = std::move(config)](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    // The same apply as in write_daemon_config, but here the caller gets its outcome. A
    // CoreApiError rejects either command.
    const auto applied = co_await core::wsl::apply_wsl_daemon_config(runtime, config);
    co_return json::to_text(applied);
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> import_distro(const CommandContext& ctx, Invocation&) {
  auto body = [](const WslRuntime& runtime) -> asio::awaitable<std::string> {
    // Does nothing visible when the distro is already there, and the answer is the same sentence
    // in both cases.
    co_await core::wsl::ensure_backend_distro(runtime);
    co_return nlohmann::json("Successfully imported distro 'tidewharf-backend'").dump();
  };
  co_return co_await on_runtime(ctx.state, body);
}

asio::awaitable<std::string> setup_docker_engine(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  // This copy is moved into the stream, since the set-up goes on after this command's frame is
  // gone. on_runtime is not used: once the stream runs, its failures reach the channel as an error
  // frame and not this command's caller.
  WslRuntime runtime = co_await state::wsl_runtime(ctx.state);
  const auto executor = co_await asio::this_coro::executor;
  // The two ends are split: the set-up listens on the receiver, while the text stream owns the
  // sender and so ties the stop signal to its own lifetime.
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  streaming::WslSetupTextStream stream(
      core::wsl::run_wsl_setup_stream(executor, std::move(runtime), std::move(stop.receiver)),
      std::move(stop.sender));
  // The key has no part that differs per call, so two set-ups can't be registered side by side.
  streams::StreamKey key{"wsl-setup", "setup"};
  // Dropping the stream stops the set-up, which the forwarding task does
  // when it stops.
  auto abort = [] {};
  co_await streaming::spawn_channel_stream_task(ctx.state.stream_registry, std::move(key), std::move(channel),
                                                std::move(stream), std::move(abort));
  co_return "null";
}

}  // namespace tidewharf::gui::commands::wsl_commands
