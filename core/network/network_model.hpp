/*
 * Declares two plain structs and, for each, a table that ties its members to JSON keys, which lets
 * a reply be read into the struct and written out again. A new member needs an entry in its table
 * as well, or it takes no part in the conversion. A new record also needs a line in the list macro
 * at the end, which drives both the extern declarations here and the instantiations in
 * network_model.cpp.
 */
#pragma once

// The engine's network object and create answer as this system passes them
// on, under the engine's names; members beyond these are dropped.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::network {

// The members are optional so that one the engine left out stays distinct from one it sent as
// false or as an empty string.
struct EngineNetwork {
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::optional<std::string> created;
  std::optional<std::string> scope;
  std::optional<std::string> driver;
  std::optional<bool> enable_ipv6;
  // Kept as raw JSON, like config_from, containers and peers below, so nested members survive
  // without being modelled here.
  std::optional<nlohmann::json> ipam;
  std::optional<bool> internal;
  std::optional<bool> attachable;
  std::optional<bool> ingress;
  std::optional<nlohmann::json> config_from;
  std::optional<bool> config_only;
  std::optional<nlohmann::json> containers;
  // Options and labels are typed as string maps, so a value that is not a string has no place in
  // them, unlike in the raw JSON members.
  std::optional<std::map<std::string, std::string>> options;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<nlohmann::json> peers;
};

// Plain strings: once read, a missing warning and an empty one can no longer be told apart.
struct EngineNetworkCreated {
  std::string id;
  std::string warning;
};

}  // namespace tidewharf::core::network

namespace tidewharf::json {

namespace core_network = core::network;

// The keys are the engine's own spelling, irregular capitals included, as in "EnableIPv6" and
// "IPAM", so they cannot be derived from the member names.
template <>
inline constexpr auto record<core_network::EngineNetwork> = record_def<core_network::EngineNetwork>(
    "Network", field("Name", &core_network::EngineNetwork::name).skip_if_empty(),
    field("Id", &core_network::EngineNetwork::id).skip_if_empty(),
    field("Created", &core_network::EngineNetwork::created).skip_if_empty(),
    field("Scope", &core_network::EngineNetwork::scope).skip_if_empty(),
    field("Driver", &core_network::EngineNetwork::driver).skip_if_empty(),
    field("EnableIPv6", &core_network::EngineNetwork::enable_ipv6).skip_if_empty(),
    field("IPAM", &core_network::EngineNetwork::ipam).skip_if_empty(),
    field("Internal", &core_network::EngineNetwork::internal).skip_if_empty(),
    field("Attachable", &core_network::EngineNetwork::attachable).skip_if_empty(),
    field("Ingress", &core_network::EngineNetwork::ingress).skip_if_empty(),
    field("ConfigFrom", &core_network::EngineNetwork::config_from).skip_if_empty(),
    field("ConfigOnly", &core_network::EngineNetwork::config_only).skip_if_empty(),
    field("Containers", &core_network::EngineNetwork::containers).skip_if_empty(),
    field("Options", &core_network::EngineNetwork::options).skip_if_empty(),
    field("Labels", &core_network::EngineNetwork::labels).skip_if_empty(),
    field("Peers", &core_network::EngineNetwork::peers).skip_if_empty());

// The members are marked defaulted() and not skip_if_empty(), in line with their types, which have
// no absent state.
template <>
inline constexpr auto record<core_network::EngineNetworkCreated> = record_def<core_network::EngineNetworkCreated>(
    "NetworkCreateResponse", field("Id", &core_network::EngineNetworkCreated::id).defaulted(),
    field("Warning", &core_network::EngineNetworkCreated::warning).defaulted());

// Compiled once, in network_model.cpp.
#define TIDEWHARF_CORE_NETWORK_NETWORK_MODEL_RECORDS(X) \
  X(core_network::EngineNetwork) \
  X(core_network::EngineNetworkCreated)
// This must come after both record specialisations, since a specialisation has to be declared
// before anything uses it.
TIDEWHARF_CORE_NETWORK_NETWORK_MODEL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
