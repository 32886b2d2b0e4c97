// The one compiled copy of the machinery of the records in tunnel_calls.hpp.

#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::json {

// Expands the header's lists with the instantiating macros, where the header itself uses the
// extern ones.
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_CALLS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json tunnel_info_to_value(const TunnelInfo& info) { return json::to_value(info); }
nlohmann::json tunnel_target_to_value(const TunnelTarget& target) { return json::to_value(target); }
nlohmann::json tunnel_status_to_value(const TunnelStatusResult& status) { return json::to_value(status); }

// These names start with a capital, unlike the JSON spelling of the same reason: Udp is "Udp" here
// but "udp" in a written target. The views point at string literals, so they stay valid for the
// whole run.
std::string_view reason_name(TunnelIneligibleReason reason) {
  switch (reason) {
    case TunnelIneligibleReason::Udp: return "Udp";
    case TunnelIneligibleReason::MissingHostPort: return "MissingHostPort";
    case TunnelIneligibleReason::NonLoopbackBindIp: return "NonLoopbackBindIp";
    case TunnelIneligibleReason::RemoteDockerHost: return "RemoteDockerHost";
    case TunnelIneligibleReason::NonLoopbackTcpDockerHost: return "NonLoopbackTcpDockerHost";
    case TunnelIneligibleReason::WslUnsupportedInDaemon: return "WslUnsupportedInDaemon";
    case TunnelIneligibleReason::WslPortUnreachable: return "WslPortUnreachable";
    case TunnelIneligibleReason::ContainerNotRunning: return "ContainerNotRunning";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer.
  return "Unknown";
}


}  // namespace tidewharf::ipc
