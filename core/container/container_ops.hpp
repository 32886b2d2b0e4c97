#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/engine/client.hpp"
#include "ipc_types/container.hpp"
#include "json/value_or_text.hpp"

namespace tidewharf::core::container {

// create_container and create_and_run_container share their parameters;
// these tell the two calls apart.
struct CreateContainerCall {
  ipc::CreateContainerParams params;
};
struct CreateAndRunContainerCall {
  ipc::CreateContainerParams params;
};

// One call of the container family, built by the dispatcher from the method
// and its parameter record; one alternative per method.
struct ContainerCall {
  std::variant<ipc::ListContainersParams, ipc::RenameContainerParams, ipc::StartContainerParams,
               ipc::StopContainerParams, ipc::RestartContainerParams, ipc::RemoveContainerParams,
               CreateContainerCall, CreateAndRunContainerCall, ipc::PauseContainerParams,
               ipc::UnpauseContainerParams, ipc::CommitContainerParams, ipc::InspectContainerConfigParams,
               ipc::InspectBackupTargetsParams, ipc::PreviewBackupParams, ipc::FetchLogsParams>
      value;
};

// Runs the call against the engine: the listing as an array of summaries
// with the engine's keys (names without leading "/"), the inspect document
// unchanged, null for every lifecycle method, {Id, Warnings} for the
// creations, {ID} for a commit, the log lines as an array, the backup
// target and preview records. Throws CoreApiError; the timeout of stop and
// restart is passed on only when given.
boost::asio::awaitable<json::ValueOrText> handle_container_ipc_call(ContainerCall call, engine::EngineClient& client);

}  // namespace tidewharf::core::container
