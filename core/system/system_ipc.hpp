#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/compose/cli_command.hpp"
#include "core/engine/client.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::core::system {

// The engine of the call's host: its API client, and where the docker
// command line finds the same engine (taken from the host's client record).
struct SystemHostContext {
  engine::EngineClient client;
  host_resolver::DockerClient docker_client;
};

// One call of the system family. The host-bound cases always carry their
// host; the ping runs without one.
struct SystemCall {
  struct DockerInfo {
    SystemHostContext host;
  };
  struct SystemDf {
    SystemHostContext host;
  };
  struct SystemPrune {
    SystemHostContext host;
    ipc::SystemPruneParams params;
  };
  struct PingHost {
    ipc::PingHostParams params;
  };
  std::variant<DockerInfo, SystemDf, SystemPrune, PingHost> value;
};

// The method's result as a JSON value: the engine's own /info members, the
// disk usage, the prune report (a category is pruned only when its switch
// is true) or the ping latency in milliseconds (-1 when none was measured).
// Throws rpc::RpcDispatchError: core errors by their Display text.
boost::asio::awaitable<nlohmann::json> handle_system_ipc_call(SystemCall call);

}  // namespace tidewharf::core::system
