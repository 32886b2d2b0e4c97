/*
 * Answers the machine-engine commands as JSON text. A command reads its arguments first, so a bad
 * one is refused before any manager is made, then takes the engine's shared manager from the
 * registry and awaits a core operation on it. The lifecycle commands go through run_operation,
 * which holds back a failure until the cached connections are dropped. The status stream instead
 * hands its manager to a background task and answers at once.
 */
#include "gui/commands/engine/managed_engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <tuple>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/socket_candidates.hpp"
#include "core/managed_engine/operations.hpp"
#include "core/managed_engine/stream.hpp"
#include "core/managed_engine/usage.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/services/wsl_endpoint.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_task.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace me = core::managed_engine;
using core::error::CommandError;
using core::error::CoreApiError;
using ManagerPtr = std::shared_ptr<me::ManagedEngineManager>;

FirstStartCommand first_start_command(me::ManagedEngine engine, const me::VmResources& resources) {
  // The flag picks Podman's wording, which counts memory in MiB: 4 GiB becomes `--memory 4096`
  // there and `--memory 4` for Colima.
  return {me::managed_engine_first_start_text(resources, engine == me::ManagedEngine::PodmanMachine), resources.cpus,
          resources.memory_gib, resources.disk_gib};
}

asio::awaitable<ManagerPtr> managed_engine_manager(const state::AppState& state, me::ManagedEngine engine) {
  state::ManagedEngineRegistry& registry = *state.managed_engines;
  // The lock covers both the lookup and the making, so two first calls at once cannot end up with
  // two managers for one engine. If making one throws, the slot stays null and the next call tries
  // again.
  auto guard = co_await registry.mutex.lock();
  ManagerPtr& slot = registry.managers[engine];
  if (!slot) slot = registry.make(engine);
  co_return slot;
}

asio::awaitable<void> forget_managed_engine_connections(const state::AppState& state,
                                                        const me::ManagedEngineManager& manager,
                                                        std::optional<std::string> reported) {
  std::vector<std::string> paths;
  // Without a home folder there is no default socket path to build, so only the reported one is
  // left.
  if (!manager.home().empty()) paths.push_back(me::managed_engine_socket_path(manager.engine(), manager.home()));
  // An engine that reports its default socket would otherwise have the same connection dropped
  // twice.
  if (reported && std::find(paths.begin(), paths.end(), *reported) == paths.end()) paths.push_back(*reported);
  for (std::string& path : paths) {
    const auto client = core::host_resolver::DockerClient::local(state::kLocalHostId, std::move(path));
    co_await state::invalidate_client_caches(state, client);
  }
}

namespace managed_engine_commands {

namespace {

using StatusEvent = core::streaming::StreamEvent<me::ManagedEngineStatus, CoreApiError>;

// The engine's status stream as the channel task reads it: every status a
// data item; it ends when the manager is gone.
class StatusEvents {
 public:
  explicit StatusEvents(me::ManagedEngineStatusStream statuses) : statuses_(std::move(statuses)) {}
  asio::awaitable<std::optional<StatusEvent>> next() {
    std::optional<me::ManagedEngineStatus> status = co_await statuses_.next();
    if (!status) co_return std::nullopt;
    co_return StatusEvent::data(std::move(*status));
  }

 private:
  me::ManagedEngineStatusStream statuses_;
};

// Throws for a missing, unknown or wrongly typed engine, naming the argument and the command.
me::ManagedEngine engine_arg(const Invocation& inv) {
  return required_arg<me::ManagedEngine>(inv.args(), inv.name(), "engine");
}

std::optional<std::string> runtime_dir_env() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  // An unset variable is kept apart from an empty one, and building a string from a null pointer
  // would be undefined.
  if (!dir) return std::nullopt;
  return std::string(dir);
}

// Runs a lifecycle operation; with `forget`, the engine's cached
// connections go afterwards whatever the outcome, a failure of any type
// included (the reported socket only known on success). Core failures map
// as the WSL commands' do; any other goes on to the command's answer.
template <class Operation>
asio::awaitable<std::string> run_operation(const CommandContext& ctx, const ManagerPtr& manager, Operation operation,
                                           bool forget) {
  // The outcome is stored because co_await is not allowed inside a catch block, and forgetting has
  // to be awaited. One of the three is set once the try block is done.
  std::optional<me::ManagedEngineStatus> status;
  std::optional<CommandError> failure;
  std::exception_ptr fault;
  try {
    // The operation is called as well as awaited inside the try, so a throw from either step is
    // caught.
    status = co_await operation(*manager);
  } catch (const CoreApiError& e) {
    failure = services::wsl_command_error(e);
  } catch (...) {
    fault = std::current_exception();
  }
  if (forget) {
    std::optional<std::string> reported;
    if (status) reported = status->socket_path;
    co_await forget_managed_engine_connections(ctx.state, *manager, std::move(reported));
  }
  // Only now may the failure leave: thrown earlier, it would skip the forgetting and leave dead
  // clients in the cache.
  if (failure) throw *failure;
  if (fault) std::rethrow_exception(fault);
  // With neither failure set, the operation returned normally and the status holds a value.
  co_return json::to_text(*status);
}

}  // namespace

asio::awaitable<std::string> managed_engine_first_start_command(const CommandContext&, Invocation& inv) {
  const auto engine = engine_arg(inv);
  // Makes no manager, since the text depends only on the engine and the default sizes.
  co_return json::to_text(first_start_command(engine, me::default_vm_resources()));
}

asio::awaitable<std::string> managed_engine_status(const CommandContext& ctx, Invocation& inv) {
  const auto engine = engine_arg(inv);
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine);
  // The local shared pointer keeps the manager alive while the refresh is suspended.
  const me::ManagedEngineStatus status = co_await me::refresh_managed_engine_status(*manager);
  co_return json::to_text(status);
}

asio::awaitable<std::string> managed_engine_status_stream(const CommandContext& ctx, Invocation& inv) {
  const auto engine = engine_arg(inv);
  auto channel = inv.channel();
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine);
  StatusEvents events(me::stream_managed_engine_status(manager, manager->subscribe_status(), me::kStatusStreamPeriod));
  // The key is the scope plus the engine's JSON name, such as `colima`. stop_stream uses the same
  // pair, and a second stream with the same key replaces the first.
  streams::StreamKey key{"managed-engine-status", json::to_value(engine).get<std::string>()};
  // The stream holds no process: dropping it is the whole stop.
  auto abort = [] {};
  co_await streaming::spawn_channel_stream_task(ctx.state.stream_registry, std::move(key), std::move(channel),
                                                std::move(events), std::move(abort));
  // The answer only says that the stream was started; the statuses arrive over the channel.
  co_return "null";
}

asio::awaitable<std::string> detect_engines(const CommandContext& ctx, Invocation&) {
  using namespace asio::experimental::awaitable_operators;
  const ManagerPtr colima = co_await managed_engine_manager(ctx.state, me::ManagedEngine::Colima);
  const ManagerPtr podman = co_await managed_engine_manager(ctx.state, me::ManagedEngine::PodmanMachine);
  // Both engines are asked at the same time, so the wait is that of the slower one. If one refresh
  // throws, the operator cancels the other and passes the exception on.
  auto [colima_status, podman_status] =
      co_await (me::refresh_managed_engine_status(*colima) && me::refresh_managed_engine_status(*podman));

  // Filled with the statuses first, because the socket loop below compares candidates with their
  // socket paths.
  EngineDiscovery found{{}, {}, std::move(colima_status), std::move(podman_status)};
  const me::SystemCliFinder finder(me::system_tool_folders(me::user_home_folder()));
  for (const char* tool : {"docker", "colima", "limactl", "podman"}) {
    // A tool that is not found is left out of the list, with no entry saying so.
    if (auto path = finder.find(tool)) found.clis.push_back({tool, std::move(*path)});
  }
  const auto candidates = core::host_resolver::local_socket_candidates(
      ipc::RuntimePreference::Auto, std::nullopt, runtime_dir_env(), core::host_resolver::SystemSockets{});
  const me::SystemSocketProbe probe;
  for (const std::string& candidate : candidates) {
    // An engine's own socket is already described by its status, so it is neither tested nor
    // listed a second time.
    if (candidate == found.colima.socket_path || candidate == found.podman_machine.socket_path) continue;
    if (co_await probe.is_live(candidate)) found.live_sockets.push_back(candidate);
  }
  co_return json::to_text(found);
}

asio::awaitable<std::string> managed_engine_start(const CommandContext& ctx, Invocation& inv) {
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine_arg(inv));
  auto start = [](me::ManagedEngineManager& m) { return me::start_managed_engine(m); };
  // A start does not forget: connections cached before it stay.
  co_return co_await run_operation(ctx, manager, start, false);
}

asio::awaitable<std::string> managed_engine_stop(const CommandContext& ctx, Invocation& inv) {
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine_arg(inv));
  auto stop = [](me::ManagedEngineManager& m) { return me::stop_managed_engine(m); };
  co_return co_await run_operation(ctx, manager, stop, true);
}

asio::awaitable<std::string> managed_engine_repair(const CommandContext& ctx, Invocation& inv) {
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine_arg(inv));
  auto repair = [](me::ManagedEngineManager& m) { return me::repair_managed_engine(m); };
  co_return co_await run_operation(ctx, manager, repair, true);
}

asio::awaitable<std::string> managed_engine_set_resources(const CommandContext& ctx, Invocation& inv) {
  // The arguments are read in this order, so with several bad ones the first of them is named in
  // the refusal.
  const auto engine = engine_arg(inv);
  const auto resources = required_arg<me::VmResources>(inv.args(), inv.name(), "resources");
  const bool restart_now = required_arg<bool>(inv.args(), inv.name(), "restartNow");
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine);
  // The values are captured by copy and live in run_operation's frame until the operation has
  // ended.
  auto set = [resources, restart_now](me::ManagedEngineManager& m) {
    return me::set_managed_engine_resources(m, resources, restart_now);
  };
  // Without a restart the change is only staged and the VM keeps running, so its connections
  // remain good and are kept.
  co_return co_await run_operation(ctx, manager, set, restart_now);
}

asio::awaitable<std::string> managed_engine_resource_usage(const CommandContext& ctx, Invocation& inv) {
  const ManagerPtr manager = co_await managed_engine_manager(ctx.state, engine_arg(inv));
  std::optional<CommandError> failure;
  try {
    const me::MachineResourceUsage usage = co_await me::probe_machine_resource_usage(*manager);
    co_return json::to_text(usage);
  } catch (const CoreApiError& e) {
    failure = services::wsl_command_error(e);
  }
  // Success returns inside the try and other exceptions pass through, so this line is reached only
  // from the catch, with the failure set.
  throw *failure;
}

}  // namespace managed_engine_commands

}  // namespace tidewharf::gui::commands
