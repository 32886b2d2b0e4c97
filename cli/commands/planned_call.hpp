#pragma once

// What a unary command sends: the RPC, its parameters as they go on the
// wire and the confirmation. Built from the parsed command alone, so the
// wire form is checked before (and without) any request.

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/commands/resource_create.hpp"
#include "cli/grammar/cli.hpp"
#include "json/record.hpp"

namespace tidewharf::cli::commands {

struct PlannedCall {
  std::string rpc;
  nlohmann::json params;
  bool confirm = false;
};

// A creation through the reservation flow.
struct PlannedCreate {
  const ResourceCreateSpec* spec = nullptr;
  nlohmann::json params;
};

using Plan = std::variant<PlannedCall, PlannedCreate>;

template <class Params>
PlannedCall planned(std::string rpc, const Params& params, bool confirm = false) {
  return {std::move(rpc), json::to_value(params), confirm};
}

// Throws CliError for input refused before sending (json_error,
// other_error); streamed and not yet available commands give other_error.
PlannedCall plan_container_call(const grammar::ContainerCommands& command, bool yes);
Plan plan_volume_call(const grammar::VolumeCommands& command, bool yes);
Plan plan_network_call(const grammar::NetworkCommands& command, bool yes);
PlannedCall plan_system_call(const grammar::SystemCommands& command, bool yes);
// The unary compose commands; pull is streamed (other_error). deploy reads
// its compose file first (io_error when it cannot, or it is not UTF-8).
PlannedCall plan_compose_call(const grammar::ComposeCommands& command, bool yes);
// The unary image commands; pull, push and build are streamed (other_error).
PlannedCall plan_image_call(const grammar::ImageCommands& command, bool yes);

}  // namespace tidewharf::cli::commands
