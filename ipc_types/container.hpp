#pragma once

#include <cstdint>
#include <string>

#include "json/record.hpp"

namespace tidewharf::ipc {

// tunnel_status takes no parameters.
struct TunnelStatusParams {};

// One published port of a container (backup previews, restore parameters).
struct PortMapping {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string protocol;

  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TunnelStatusParams> = record_def<ipc::TunnelStatusParams>("TunnelStatusParams");

template <>
inline constexpr auto record<ipc::PortMapping> = record_def<ipc::PortMapping>(
    "PortMapping", field("hostIp", &ipc::PortMapping::host_ip), field("hostPort", &ipc::PortMapping::host_port),
    field("containerPort", &ipc::PortMapping::container_port), field("protocol", &ipc::PortMapping::protocol));

}  // namespace tidewharf::json
