#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/engine/client.hpp"
#include "ipc_types/volume.hpp"

namespace tidewharf::core::volume {

// One call of the volume family, built by the dispatcher from the method and
// its parameter record.
struct VolumeCall {
  struct List {
    std::optional<ipc::FilterSet> filters;
  };
  struct Inspect {
    std::string name;
  };
  struct Create {
    ipc::CreateVolumeParams params;
  };
  struct Remove {
    std::string name;
    std::optional<ipc::RemoveVolumeConfig> options;
  };
  struct Prune {
    std::optional<ipc::PruneVolumeOptions> options;
  };
  struct ReserveCreate {};
  std::variant<List, Inspect, Create, Remove, Prune, ReserveCreate> value;
};

// The engine's create body: Name, Driver ("local" when none), DriverOpts and
// Labels (empty when none). The attempt token is never sent.
nlohmann::json create_volume_options_from_params(ipc::CreateVolumeParams params);

// Runs the call as one engine request and gives its reply as a JSON value
// (sorted keys): volume records under the engine's names, null for a remove,
// the snake_case prune result. Throws CoreApiError; ReserveCreate always
// throws the Apple refusal without a request.
boost::asio::awaitable<nlohmann::json> handle_volume_ipc_call(VolumeCall call, engine::EngineClient& client);

}  // namespace tidewharf::core::volume
