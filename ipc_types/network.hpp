/*
 * Describes the request bodies of the network methods and how they map to JSON. The structs hold
 * plain values; a record specialization in the json namespace ties the members to their camelCase
 * keys, and the shared code in json/record.hpp reads and writes a struct from that description.
 * Field order in a specialization matters: it is the order members are written in and the order
 * the array form is read in. The macro at the end lists the records for this header and for
 * network.cpp, so a new record needs a struct, a specialization and an entry there.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ipc_types/shapes.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

using StringMap = std::map<std::string, std::string>;

// reserve_network_create takes no parameters.
struct ReserveNetworkCreateParams {};

struct ListNetworkParams {
  std::optional<FilterSet> filters;

  // A defaulted comparison is deleted when a member has none, so FilterSet needs its own
  // operator==. Without it this would still compile, but read_case in read_cases.hpp would skip
  // the round trip.
  friend bool operator==(const ListNetworkParams&, const ListNetworkParams&) = default;
};

// The network by the engine's id (or name).
struct InspectNetworkParams {
  std::string id;

  friend bool operator==(const InspectNetworkParams&, const InspectNetworkParams&) = default;
};

// Has the same single member as InspectNetworkParams but is its own type, so errors name it: null
// gives "expected struct RemoveNetworkParams".
struct RemoveNetworkParams {
  std::string id;

  friend bool operator==(const RemoveNetworkParams&, const RemoveNetworkParams&) = default;
};

// The token is required here, unlike in CreateNetworkParams: {} fails with a missing attemptToken.
struct AckNetworkCreateReserveParams {
  std::string attempt_token;

  friend bool operator==(const AckNetworkCreateReserveParams&, const AckNetworkCreateReserveParams&) = default;
};

struct CancelNetworkCreateParams {
  std::string attempt_token;

  friend bool operator==(const CancelNetworkCreateParams&, const CancelNetworkCreateParams&) = default;
};

// One IPAM configuration entry of a network; every field may be none.
struct IpamConfigEntry {
  std::optional<std::string> subnet;
  std::optional<std::string> ip_range;
  std::optional<std::string> gateway;
  // Values must be strings. The map is ordered, so the entries are written sorted by key and not
  // in the order they came.
  std::optional<StringMap> aux_address;

  friend bool operator==(const IpamConfigEntry&, const IpamConfigEntry&) = default;
};

// The address management of a new network.
struct IpamConfig {
  std::optional<std::string> driver;
  // None and an empty list differ: a config of [] is written back as [], an absent one as null. An
  // entry cannot be null, since the elements are not optional.
  std::optional<std::vector<IpamConfigEntry>> config;
  std::optional<StringMap> options;

  friend bool operator==(const IpamConfig&, const IpamConfig&) = default;
};

// The four flags stay none unless given: none and false differ. Written
// without attemptToken when it is none.
struct CreateNetworkParams {
  // The only required member; the rest read as none when absent or null.
  std::string name;
  std::optional<std::string> driver;
  std::optional<bool> internal;
  std::optional<bool> attachable;
  std::optional<bool> ingress;
  std::optional<bool> enable_ipv6;
  std::optional<IpamConfig> ipam;
  // An empty map is kept apart from none: {} comes back as {}, not null.
  std::optional<StringMap> options;
  std::optional<StringMap> labels;
  std::optional<std::string> attempt_token;

  friend bool operator==(const CreateNetworkParams&, const CreateNetworkParams&) = default;
};

// Fixed addresses of a container's endpoint.
struct EndpointIpamConfig {
  std::optional<std::string> ipv4_address;
  std::optional<std::string> ipv6_address;
  // A plain list, so order and repeated addresses are kept.
  std::optional<std::vector<std::string>> link_local_ips;

  friend bool operator==(const EndpointIpamConfig&, const EndpointIpamConfig&) = default;
};

// A container's settings on a network it is connected to. The prefix
// lengths are taken as they come; the engine judges them.
struct EndpointConfig {
  // Not the IpamConfig of a new network: this one holds only the endpoint's fixed addresses.
  std::optional<EndpointIpamConfig> ipam_config;
  std::optional<std::vector<std::string>> links;
  std::optional<std::vector<std::string>> aliases;
  std::optional<std::string> network_id;
  std::optional<std::string> endpoint_id;
  std::optional<std::string> gateway;
  std::optional<std::string> ip_address;
  // Signed 64-bit, so -1 and 9223372036854775807 are both accepted. 24.0 and "24" are refused,
  // because only JSON integers convert.
  std::optional<std::int64_t> ip_prefix_len;
  std::optional<std::string> ipv6_gateway;
  std::optional<std::string> global_ipv6_address;
  std::optional<std::int64_t> global_ipv6_prefix_len;
  std::optional<std::string> mac_address;
  std::optional<StringMap> driver_opts;

  friend bool operator==(const EndpointConfig&, const EndpointConfig&) = default;
};

struct ConnectNetworkConfig {
  std::string container;
  // May be left out, and is then written as null. When given, it must be an object or a full
  // array.
  std::optional<EndpointConfig> endpoint_config;

  friend bool operator==(const ConnectNetworkConfig&, const ConnectNetworkConfig&) = default;
};

struct ConnectNetworkParams {
  std::string id;
  // Required, though nearly all it holds is optional: {"id":"n"} fails with a missing config,
  // while a config of {"container":"c"} is enough.
  ConnectNetworkConfig config;

  friend bool operator==(const ConnectNetworkParams&, const ConnectNetworkParams&) = default;
};

struct DisconnectNetworkConfig {
  std::string container;
  // Keeps three states: an absent force is written as null, a given false as false.
  std::optional<bool> force;

  friend bool operator==(const DisconnectNetworkConfig&, const DisconnectNetworkConfig&) = default;
};

struct DisconnectNetworkParams {
  std::string id;
  DisconnectNetworkConfig config;

  friend bool operator==(const DisconnectNetworkParams&, const DisconnectNetworkParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// Has no fields to list, but is still described as a record and entered in the macro below like
// the others.
template <>
inline constexpr auto record<ipc::ReserveNetworkCreateParams> =
    record_def<ipc::ReserveNetworkCreateParams>("ReserveNetworkCreateParams");

// The shape helpers take only the type and its name and supply the field themselves, so the
// structs using them must keep the member names filters, id and attempt_token.
template <>
inline constexpr auto record<ipc::ListNetworkParams> = ipc::filter_set_shape<ipc::ListNetworkParams>("ListNetworkParams");
template <>
inline constexpr auto record<ipc::InspectNetworkParams> = ipc::id_shape<ipc::InspectNetworkParams>("InspectNetworkParams");
template <>
inline constexpr auto record<ipc::RemoveNetworkParams> = ipc::id_shape<ipc::RemoveNetworkParams>("RemoveNetworkParams");
template <>
inline constexpr auto record<ipc::AckNetworkCreateReserveParams> =
    ipc::attempt_token_shape<ipc::AckNetworkCreateReserveParams>("AckNetworkCreateReserveParams");
template <>
inline constexpr auto record<ipc::CancelNetworkCreateParams> =
    ipc::attempt_token_shape<ipc::CancelNetworkCreateParams>("CancelNetworkCreateParams");

template <>
inline constexpr auto record<ipc::IpamConfigEntry> = record_def<ipc::IpamConfigEntry>(
    "IpamConfigEntry", field("subnet", &ipc::IpamConfigEntry::subnet),
    field("ipRange", &ipc::IpamConfigEntry::ip_range), field("gateway", &ipc::IpamConfigEntry::gateway),
    field("auxAddress", &ipc::IpamConfigEntry::aux_address));

template <>
inline constexpr auto record<ipc::IpamConfig> = record_def<ipc::IpamConfig>(
    "IpamConfig", field("driver", &ipc::IpamConfig::driver), field("config", &ipc::IpamConfig::config),
    field("options", &ipc::IpamConfig::options));

// Optional members may be absent from an object but still count as positions in the array form;
// only a trailing defaulted field can be dropped there. So nine elements, without attemptToken,
// are read, while eight fail with "invalid length 8". A field added after labels without
// defaulted() would make nine too few.
template <>
inline constexpr auto record<ipc::CreateNetworkParams> = record_def<ipc::CreateNetworkParams>(
    "CreateNetworkParams", field("name", &ipc::CreateNetworkParams::name),
    field("driver", &ipc::CreateNetworkParams::driver), field("internal", &ipc::CreateNetworkParams::internal),
    field("attachable", &ipc::CreateNetworkParams::attachable), field("ingress", &ipc::CreateNetworkParams::ingress),
    field("enableIpv6", &ipc::CreateNetworkParams::enable_ipv6), field("ipam", &ipc::CreateNetworkParams::ipam),
    field("options", &ipc::CreateNetworkParams::options), field("labels", &ipc::CreateNetworkParams::labels),
    field("attemptToken", &ipc::CreateNetworkParams::attempt_token)
        .defaulted()
        .skip_if_empty()
        .describe("Opaque one-shot Apple create attempt token from `reserve_network_create`. Docker and Podman "
                  "ignore this field."));

template <>
inline constexpr auto record<ipc::EndpointIpamConfig> = record_def<ipc::EndpointIpamConfig>(
    "EndpointIpamConfig", field("ipv4Address", &ipc::EndpointIpamConfig::ipv4_address),
    field("ipv6Address", &ipc::EndpointIpamConfig::ipv6_address),
    field("linkLocalIps", &ipc::EndpointIpamConfig::link_local_ips));

// Keys match exactly, including case: IPAddress is an unknown member and is ignored, which leaves
// ip_address none. None of the 13 fields is defaulted, so the array form needs all 13 positions.
template <>
inline constexpr auto record<ipc::EndpointConfig> = record_def<ipc::EndpointConfig>(
    "EndpointConfig", field("ipamConfig", &ipc::EndpointConfig::ipam_config),
    field("links", &ipc::EndpointConfig::links), field("aliases", &ipc::EndpointConfig::aliases),
    field("networkId", &ipc::EndpointConfig::network_id), field("endpointId", &ipc::EndpointConfig::endpoint_id),
    field("gateway", &ipc::EndpointConfig::gateway), field("ipAddress", &ipc::EndpointConfig::ip_address),
    field("ipPrefixLen", &ipc::EndpointConfig::ip_prefix_len),
    field("ipv6Gateway", &ipc::EndpointConfig::ipv6_gateway),
    field("globalIpv6Address", &ipc::EndpointConfig::global_ipv6_address),
    field("globalIpv6PrefixLen", &ipc::EndpointConfig::global_ipv6_prefix_len),
    field("macAddress", &ipc::EndpointConfig::mac_address), field("driverOpts", &ipc::EndpointConfig::driver_opts));

template <>
inline constexpr auto record<ipc::ConnectNetworkConfig> = record_def<ipc::ConnectNetworkConfig>(
    "ConnectNetworkConfig", field("container", &ipc::ConnectNetworkConfig::container),
    field("endpointConfig", &ipc::ConnectNetworkConfig::endpoint_config));
template <>
inline constexpr auto record<ipc::ConnectNetworkParams> = record_def<ipc::ConnectNetworkParams>(
    "ConnectNetworkParams", field("id", &ipc::ConnectNetworkParams::id),
    field("config", &ipc::ConnectNetworkParams::config));

template <>
inline constexpr auto record<ipc::DisconnectNetworkConfig> = record_def<ipc::DisconnectNetworkConfig>(
    "DisconnectNetworkConfig", field("container", &ipc::DisconnectNetworkConfig::container),
    field("force", &ipc::DisconnectNetworkConfig::force));
template <>
inline constexpr auto record<ipc::DisconnectNetworkParams> = record_def<ipc::DisconnectNetworkParams>(
    "DisconnectNetworkParams", field("id", &ipc::DisconnectNetworkParams::id),
    field("config", &ipc::DisconnectNetworkParams::config));

// Compiled once, in network.cpp.
#define TIDEWHARF_IPC_TYPES_NETWORK_RECORDS(X) \
  X(ipc::ReserveNetworkCreateParams) \
  X(ipc::ListNetworkParams) \
  X(ipc::InspectNetworkParams) \
  X(ipc::RemoveNetworkParams) \
  X(ipc::AckNetworkCreateReserveParams) \
  X(ipc::CancelNetworkCreateParams) \
  X(ipc::IpamConfigEntry) \
  X(ipc::IpamConfig) \
  X(ipc::CreateNetworkParams) \
  X(ipc::EndpointIpamConfig) \
  X(ipc::EndpointConfig) \
  X(ipc::ConnectNetworkConfig) \
  X(ipc::ConnectNetworkParams) \
  X(ipc::DisconnectNetworkConfig) \
  X(ipc::DisconnectNetworkParams)
// Must follow the specializations, which have to be declared before anything uses them, and must
// stand inside tidewharf::json, where the ipc:: names in the list resolve. The macro stays defined
// because network.cpp expands it again.
TIDEWHARF_IPC_TYPES_NETWORK_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
