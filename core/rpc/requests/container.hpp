#pragma once

// The requests of the container and tunnel families: one alternative per
// method, each carrying the method's parameter record as read.

#include <variant>

#include "ipc_types/container.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::core::rpc {

struct ContainerRpcRequest {
  struct List { ipc::ListContainersParams params; };
  struct Rename { ipc::RenameContainerParams params; };
  struct Start { ipc::StartContainerParams params; };
  struct Stop { ipc::StopContainerParams params; };
  struct Restart { ipc::RestartContainerParams params; };
  struct Remove { ipc::RemoveContainerParams params; };
  struct Create { ipc::CreateContainerParams params; };
  struct CreateAndRun { ipc::CreateContainerParams params; };
  struct Pause { ipc::PauseContainerParams params; };
  struct Unpause { ipc::UnpauseContainerParams params; };
  struct Commit { ipc::CommitContainerParams params; };
  struct InspectConfig { ipc::InspectContainerConfigParams params; };
  struct InspectBackupTargets { ipc::InspectBackupTargetsParams params; };
  struct PreviewBackup { ipc::PreviewBackupParams params; };
  struct FetchLogs { ipc::FetchLogsParams params; };

  std::variant<List, Rename, Start, Stop, Restart, Remove, Create, CreateAndRun, Pause, Unpause, Commit,
               InspectConfig, InspectBackupTargets, PreviewBackup, FetchLogs>
      value;
};

// The tunnel requests; a tunnel operation may run without a host target.
struct TunnelRpcRequest {
  struct Status {};
  struct Targets { ipc::TunnelTargetsParams params; };
  struct List { ipc::TunnelListParams params; };
  struct Close { ipc::TunnelCloseParams params; };
  struct CloseContainer { ipc::TunnelCloseContainerParams params; };

  std::variant<Status, Targets, List, Close, CloseContainer> value;
};

}  // namespace tidewharf::core::rpc
