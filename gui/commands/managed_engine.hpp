#pragma once

// The front-end's machine-engine commands. `managed_engine_first_start_command`
// {engine}: the command line that creates and starts the engine's VM with
// the default sizes (half the processors this program may use, at least 2;
// 4 GiB; 100 GiB), for the user to run; nothing is run here.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/managed_engine/records.hpp"
#include "gui/commands/command_table.hpp"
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

namespace managed_engine_commands {
boost::asio::awaitable<std::string> managed_engine_first_start_command(const CommandContext& ctx, Invocation& inv);
}  // namespace managed_engine_commands

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::FirstStartCommand> = record_def<gui::commands::FirstStartCommand>(
    "FirstStartCommand", field("command", &gui::commands::FirstStartCommand::command),
    field("cpus", &gui::commands::FirstStartCommand::cpus),
    field("memoryGib", &gui::commands::FirstStartCommand::memoryGib),
    field("diskGib", &gui::commands::FirstStartCommand::diskGib));

}  // namespace tidewharf::json
