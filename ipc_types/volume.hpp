/*
 * Declares the parameters of the volume calls as plain structs and gives each one a table pairing
 * JSON keys with members. Reading and writing both go by these tables, so a member missing from
 * its table never crosses the wire. The list macro at the end is expanded twice, here as extern
 * declarations and in volume.cpp as the instantiations, so structs, tables and list have to change
 * together.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ipc_types/shapes.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// reserve_volume_create takes no parameters.
struct ReserveVolumeCreateParams {};

struct ListVolumeParams {
  // A missing key and an explicit null both read as none, which is written back as null.
  std::optional<FilterSet> filters;

  friend bool operator==(const ListVolumeParams&, const ListVolumeParams&) = default;
};

struct InspectVolumeParams {
  std::string name;

  friend bool operator==(const InspectVolumeParams&, const InspectVolumeParams&) = default;
};

// attempt_token is the one-shot token of reserve_volume_create; only engines
// that reserve names before creating use it. Written without it when none.
struct CreateVolumeParams {
  std::string name;
  std::optional<std::string> driver;
  // A null for the whole map means none, but a null or a number inside it, such as {"o":2}, fails
  // the read.
  std::optional<std::map<std::string, std::string>> driver_opts;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<std::string> attempt_token;

  friend bool operator==(const CreateVolumeParams&, const CreateVolumeParams&) = default;
};

struct AckVolumeCreateReserveParams {
  std::string attempt_token;

  friend bool operator==(const AckVolumeCreateReserveParams&, const AckVolumeCreateReserveParams&) = default;
};

struct CancelVolumeCreateParams {
  std::string attempt_token;

  friend bool operator==(const CancelVolumeCreateParams&, const CancelVolumeCreateParams&) = default;
};

struct RemoveVolumeConfig {
  std::optional<bool> force;

  friend bool operator==(const RemoveVolumeConfig&, const RemoveVolumeConfig&) = default;
};

struct RemoveVolumeParams {
  std::string name;
  // None and an options object whose force is none stay apart: they are written as "options":null
  // and "options":{"force":null}.
  std::optional<RemoveVolumeConfig> options;

  friend bool operator==(const RemoveVolumeParams&, const RemoveVolumeParams&) = default;
};

struct PruneVolumeOptions {
  std::optional<FilterSet> filters;

  friend bool operator==(const PruneVolumeOptions&, const PruneVolumeOptions&) = default;
};

struct PruneVolumeParams {
  std::optional<PruneVolumeOptions> options;

  friend bool operator==(const PruneVolumeParams&, const PruneVolumeParams&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ReserveVolumeCreateParams> = record_def<ipc::ReserveVolumeCreateParams>("ReserveVolumeCreateParams");

// filter_set_shape gets the type and its name but no member pointer, so it depends on the member
// being called filters.
template <>
inline constexpr auto record<ipc::ListVolumeParams> = ipc::filter_set_shape<ipc::ListVolumeParams>("ListVolumeParams");
template <>
inline constexpr auto record<ipc::PruneVolumeOptions> =
    ipc::filter_set_shape<ipc::PruneVolumeOptions>("PruneVolumeOptions");
template <>
inline constexpr auto record<ipc::InspectVolumeParams> = ipc::name_shape<ipc::InspectVolumeParams>("InspectVolumeParams");
// The token is required here: a missing key or a null is a read error.
template <>
inline constexpr auto record<ipc::AckVolumeCreateReserveParams> =
    ipc::attempt_token_shape<ipc::AckVolumeCreateReserveParams>("AckVolumeCreateReserveParams");
template <>
inline constexpr auto record<ipc::CancelVolumeCreateParams> =
    ipc::attempt_token_shape<ipc::CancelVolumeCreateParams>("CancelVolumeCreateParams");

// Field order is part of the format. It sets the key order of the text and the positions of the
// array form, so ["v",null,null,null,"t"] puts t in attempt_token. defaulted() lets the
// four-element array pass without a token, and skip_if_empty() drops the key when there is none.
template <>
inline constexpr auto record<ipc::CreateVolumeParams> = record_def<ipc::CreateVolumeParams>(
    "CreateVolumeParams", field("name", &ipc::CreateVolumeParams::name),
    field("driver", &ipc::CreateVolumeParams::driver), field("driverOpts", &ipc::CreateVolumeParams::driver_opts),
    field("labels", &ipc::CreateVolumeParams::labels),
    field("attemptToken", &ipc::CreateVolumeParams::attempt_token)
        .defaulted()
        .skip_if_empty()
        .describe("Opaque one-shot Apple create attempt token from `reserve_volume_create`. Docker and Podman "
                  "ignore this field."));

template <>
inline constexpr auto record<ipc::RemoveVolumeConfig> =
    record_def<ipc::RemoveVolumeConfig>("RemoveVolumeConfig", field("force", &ipc::RemoveVolumeConfig::force));
template <>
inline constexpr auto record<ipc::RemoveVolumeParams> = record_def<ipc::RemoveVolumeParams>(
    "RemoveVolumeParams", field("name", &ipc::RemoveVolumeParams::name),
    field("options", &ipc::RemoveVolumeParams::options));

template <>
inline constexpr auto record<ipc::PruneVolumeParams> =
    record_def<ipc::PruneVolumeParams>("PruneVolumeParams", field("options", &ipc::PruneVolumeParams::options));

// Compiled once, in volume.cpp.
#define TIDEWHARF_IPC_TYPES_VOLUME_RECORDS(X) \
  X(ipc::ReserveVolumeCreateParams) \
  X(ipc::ListVolumeParams) \
  X(ipc::PruneVolumeOptions) \
  X(ipc::InspectVolumeParams) \
  X(ipc::AckVolumeCreateReserveParams) \
  X(ipc::CancelVolumeCreateParams) \
  X(ipc::CreateVolumeParams) \
  X(ipc::RemoveVolumeConfig) \
  X(ipc::RemoveVolumeParams) \
  X(ipc::PruneVolumeParams)
// Keeps including files from instantiating the machinery themselves. It follows the tables because
// a specialization must be declared before the first use that would instantiate it.
TIDEWHARF_IPC_TYPES_VOLUME_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
