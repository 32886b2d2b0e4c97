#pragma once

// The requests of the image, compose, volume, network and system families,
// and the Apple-engine create attempts. Each alternative carries the
// method's parameter record as read (never the body's confirm); an
// alternative without a record carries nothing.

#include <variant>

#include "ipc_types/compose.hpp"
#include "ipc_types/image.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/system.hpp"
#include "ipc_types/volume.hpp"

namespace tidewharf::core::rpc {

struct ImageRpcRequest {
  struct List {};
  struct Inspect { ipc::InspectImageParams params; };
  struct Remove { ipc::RemoveImageParams params; };
  struct Tag { ipc::TagImageParams params; };
  struct History { ipc::ImageHistoryParams params; };
  struct Search { ipc::SearchImagesParams params; };
  struct Prune { ipc::PruneImagesParams params; };
  struct Export { ipc::ExportImageParams params; };
  struct Import { ipc::ImportImageParams params; };

  std::variant<List, Inspect, Remove, Tag, History, Search, Prune, Export, Import> value;
};

struct ComposeRpcRequest {
  struct List {};
  struct Up { ipc::ComposeUpParams params; };
  struct Restart { ipc::ComposeRestartParams params; };
  struct Stop { ipc::ComposeStopParams params; };
  struct Start { ipc::ComposeStartParams params; };
  struct Remove { ipc::ComposeRemoveParams params; };
  struct Deploy { ipc::DeployComposeStackParams params; };

  std::variant<List, Up, Restart, Stop, Start, Remove, Deploy> value;
};

struct VolumeRpcRequest {
  struct List { ipc::ListVolumeParams params; };
  struct Inspect { ipc::InspectVolumeParams params; };
  struct Create { ipc::CreateVolumeParams params; };
  struct Remove { ipc::RemoveVolumeParams params; };
  struct Prune { ipc::PruneVolumeParams params; };
  struct Reserve {};

  std::variant<List, Inspect, Create, Remove, Prune, Reserve> value;
};

struct NetworkRpcRequest {
  struct List { ipc::ListNetworkParams params; };
  struct Inspect { ipc::InspectNetworkParams params; };
  struct Create { ipc::CreateNetworkParams params; };
  struct Remove { ipc::RemoveNetworkParams params; };
  struct Connect { ipc::ConnectNetworkParams params; };
  struct Disconnect { ipc::DisconnectNetworkParams params; };
  struct Reserve {};

  std::variant<List, Inspect, Create, Remove, Connect, Disconnect, Reserve> value;
};

// Info, DiskUsage and Prune run on a host; Ping runs without one.
struct SystemRpcRequest {
  struct Info {};
  struct DiskUsage {};
  struct Prune { ipc::SystemPruneParams params; };
  struct Ping { ipc::PingHostParams params; };

  std::variant<Info, DiskUsage, Prune, Ping> value;
};

// The create, acknowledge and cancel steps of the Apple engine's create
// attempts; no host is resolved for them.
struct AppleResourceRequest {
  struct CreateVolume { ipc::CreateVolumeParams params; };
  struct AckVolumeReserve { ipc::AckVolumeCreateReserveParams params; };
  struct CancelVolumeCreate { ipc::CancelVolumeCreateParams params; };
  struct CreateNetwork { ipc::CreateNetworkParams params; };
  struct AckNetworkReserve { ipc::AckNetworkCreateReserveParams params; };
  struct CancelNetworkCreate { ipc::CancelNetworkCreateParams params; };

  std::variant<CreateVolume, AckVolumeReserve, CancelVolumeCreate, CreateNetwork, AckNetworkReserve,
               CancelNetworkCreate>
      value;
};

}  // namespace tidewharf::core::rpc
