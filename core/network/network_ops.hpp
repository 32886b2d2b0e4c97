#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/engine/client.hpp"
#include "ipc_types/network.hpp"

namespace tidewharf::core::network {

// One call of the network family, built by the dispatcher from the method
// and its parameter record.
struct NetworkCall {
  struct List {
    std::optional<ipc::FilterSet> filters;
  };
  struct Inspect {
    std::string id;
  };
  struct Create {
    ipc::CreateNetworkParams params;
  };
  struct Remove {
    std::string id;
  };
  struct Connect {
    std::string id;
    ipc::ConnectNetworkConfig config;
  };
  struct Disconnect {
    std::string id;
    ipc::DisconnectNetworkConfig config;
  };
  struct ReserveCreate {};
  std::variant<List, Inspect, Create, Remove, Connect, Disconnect, ReserveCreate> value;
};

// The engine's create body: driver "bridge", the four flags false, empty
// options and labels when not given; CheckDuplicate always false; the
// attempt token is never sent.
nlohmann::json create_network_options_from_params(ipc::CreateNetworkParams params);

// The engine's connect body; absent endpoint settings connect with none set.
nlohmann::json connect_options_from_config(const ipc::ConnectNetworkConfig& config);

// The engine's disconnect body; Force false unless given.
nlohmann::json disconnect_options_from_config(const ipc::DisconnectNetworkConfig& config);

// Runs the call as one engine request: network records under the engine's
// names, the create answer (Id, Warning), null for remove, connect and
// disconnect. Throws CoreApiError; ReserveCreate always throws the Apple
// refusal without a request.
boost::asio::awaitable<nlohmann::json> handle_network_ipc_call(NetworkCall call, engine::EngineClient& client);

}  // namespace tidewharf::core::network
