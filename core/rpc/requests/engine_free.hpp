#pragma once

// The requests of the families that run without an engine host: the
// program's own WSL2 engine and Docker Hub.

#include <variant>

#include "ipc_types/hub.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::rpc {

// Only the daemon configuration carries a record; the other WSL records
// have no fields.
struct WslRpcRequest {
  struct Status {};
  struct Start {};
  struct Stop {};
  struct ReadDaemonConfig {};
  struct ApplyDaemonConfig { ipc::WslApplyDaemonConfigParams params; };
  struct Resources {};
  struct Unregister {};

  std::variant<Status, Start, Stop, ReadDaemonConfig, ApplyDaemonConfig, Resources, Unregister> value;
};

// The Docker Hub lookups. The serving program owns the hub client and its
// base address, so they reach it as one request.
struct HubRpcRequest {
  struct Search { ipc::HubSearchParams params; };
  struct ImageDetail { ipc::HubImageDetailParams params; };
  struct Tags { ipc::HubTagsParams params; };

  std::variant<Search, ImageDetail, Tags> value;
};

}  // namespace tidewharf::core::rpc
