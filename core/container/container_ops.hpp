#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/engine/client.hpp"
#include "ipc_types/container.hpp"

namespace tidewharf::core::container {

// One call of the container family's listing, inspection and lifecycle
// methods, built by the dispatcher from the method and its parameter record.
struct ContainerCall {
  std::variant<ipc::ListContainersParams, ipc::RenameContainerParams, ipc::StartContainerParams,
               ipc::StopContainerParams, ipc::RestartContainerParams, ipc::RemoveContainerParams,
               ipc::PauseContainerParams, ipc::UnpauseContainerParams, ipc::InspectContainerConfigParams>
      value;
};

// Runs the call as one engine request: the listing as an array of summaries
// with the engine's keys (names without leading "/"), the inspect document
// unchanged, null for every lifecycle method. Throws CoreApiError; the
// timeout of stop and restart is passed on only when given.
boost::asio::awaitable<nlohmann::json> handle_container_ipc_call(ContainerCall call, engine::EngineClient& client);

}  // namespace tidewharf::core::container
