#pragma once

// The front-end's machine-engine commands (the Colima VM and the Podman
// machine), each over the engine's one manager in the shared state:
//   managed_engine_status {engine}, managed_engine_status_stream {engine,
//   channel} (stream key ("managed-engine-status", engine)),
//   managed_engine_first_start_command {engine}, detect_engines,
//   managed_engine_start / _stop / _repair {engine},
//   managed_engine_set_resources {engine, resources, restartNow} (resources
//   an object or an array of three numbers), managed_engine_resource_usage
//   {engine}.
// A stop, a repair and a change with restart forget the cached connections
// through the engine's sockets afterwards, whether they worked or not, so
// the next call reconnects to the new VM instead of reusing a dead client.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/managed_engine/manager.hpp"
#include "core/managed_engine/records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

struct FirstStartCommand {
  std::string command;
  std::uint32_t cpus = 0;
  std::uint32_t memoryGib = 0;
  std::uint32_t diskGib = 0;
};

FirstStartCommand first_start_command(core::managed_engine::ManagedEngine engine,
                                      const core::managed_engine::VmResources& resources);

// What detect_engines finds: the tools, the engine sockets that answered
// (other than the two engines' own) and both engines' statuses.
struct EngineDiscovery {
  std::vector<core::managed_engine::DetectedCli> clis;
  std::vector<std::string> live_sockets;
  core::managed_engine::ManagedEngineStatus colima;
  core::managed_engine::ManagedEngineStatus podman_machine;
};

// The engine's manager, made on first use; every later call shares it.
boost::asio::awaitable<std::shared_ptr<core::managed_engine::ManagedEngineManager>> managed_engine_manager(
    const state::AppState& state, core::managed_engine::ManagedEngine engine);

// Drops the cached local connections through the engine's socket below the
// manager's home folder and through `reported` (the status's socket path),
// each once.
boost::asio::awaitable<void> forget_managed_engine_connections(const state::AppState& state,
                                                               const core::managed_engine::ManagedEngineManager& manager,
                                                               std::optional<std::string> reported);

namespace managed_engine_commands {
boost::asio::awaitable<std::string> managed_engine_first_start_command(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_status(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_status_stream(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> detect_engines(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_start(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_stop(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_repair(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_set_resources(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> managed_engine_resource_usage(const CommandContext& ctx, Invocation& inv);
}  // namespace managed_engine_commands

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::FirstStartCommand> = record_def<gui::commands::FirstStartCommand>(
    "FirstStartCommand", field("command", &gui::commands::FirstStartCommand::command),
    field("cpus", &gui::commands::FirstStartCommand::cpus),
    field("memoryGib", &gui::commands::FirstStartCommand::memoryGib),
    field("diskGib", &gui::commands::FirstStartCommand::diskGib));

template <>
inline constexpr auto record<gui::commands::EngineDiscovery> = record_def<gui::commands::EngineDiscovery>(
    "EngineDiscovery", field("clis", &gui::commands::EngineDiscovery::clis),
    field("liveSockets", &gui::commands::EngineDiscovery::live_sockets),
    field("colima", &gui::commands::EngineDiscovery::colima),
    field("podmanMachine", &gui::commands::EngineDiscovery::podman_machine));

}  // namespace tidewharf::json
