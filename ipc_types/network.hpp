#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace tidewharf::ipc {

// reserve_network_create takes no parameters.
struct ReserveNetworkCreateParams {};

// One IPAM configuration entry of a network; every field may be none.
struct IpamConfigEntry {
  std::optional<std::string> subnet;
  std::optional<std::string> ip_range;
  std::optional<std::string> gateway;
  std::optional<std::map<std::string, std::string>> aux_address;

  friend bool operator==(const IpamConfigEntry&, const IpamConfigEntry&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ReserveNetworkCreateParams> =
    record_def<ipc::ReserveNetworkCreateParams>("ReserveNetworkCreateParams");

template <>
inline constexpr auto record<ipc::IpamConfigEntry> = record_def<ipc::IpamConfigEntry>(
    "IpamConfigEntry", field("subnet", &ipc::IpamConfigEntry::subnet),
    field("ipRange", &ipc::IpamConfigEntry::ip_range), field("gateway", &ipc::IpamConfigEntry::gateway),
    field("auxAddress", &ipc::IpamConfigEntry::aux_address));

}  // namespace tidewharf::json
