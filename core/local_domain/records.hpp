/*
 * Defines the data the local domain code passes around and the JSON names it goes out under. A
 * LocalDomain holds its target as a variant, so a port exists just in the Ready state, and
 * to_local_domain_record flattens that into optional fields. Further down, the enumeration and
 * record specialisations tie the enums and outgoing structs to their JSON names, so a new
 * enumerator or field needs an entry there too. The list macro at the end names the record types
 * once, for this header and for records.cpp.
 */
#pragma once

// The Local Domain record: its stored form, the form sent to the front-end,
// the row of the one-time legacy migration, and the status and action types
// of the Local Domain service.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/db/timestamp.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::local_domain {

// The record targets the container-side TCP port `container_port`.
struct Ready {
  // Zero is just the default, not a usable port: the target rule and the row decoder both refuse
  // it.
  std::uint16_t container_port = 0;
  friend bool operator==(const Ready&, const Ready&) = default;
};
// Written before records named a container-side service.
struct LegacyPending {
  friend bool operator==(const LegacyPending&, const LegacyPending&) = default;
};
// The legacy migration found no single service: the user chooses again.
struct NeedsReselection {
  friend bool operator==(const NeedsReselection&, const NeedsReselection&) = default;
};
using LocalDomainTargetState = std::variant<Ready, LegacyPending, NeedsReselection>;

// Equality covers the target's port and created_at too, so a record read back equals the inserted
// one only if its time survives storage in full.
struct LocalDomain {
  std::string id;
  std::string host_id;
  std::string container_name;
  std::string domain;  // the full name, the registry key
  // A default-constructed variant holds its first alternative, here Ready with port 0, so code
  // that fills a LocalDomain field by field must assign this one.
  LocalDomainTargetState target;
  db::UtcTime created_at;
  friend bool operator==(const LocalDomain&, const LocalDomain&) = default;
};

// A row still in legacy_pending, with the published host port it used to name.
struct LegacyLocalDomainRow {
  std::string id;
  std::string host_id;
  std::string container_name;
  // Has meaning just while the row is pending: a row inserted as ready holds the constant 1 in
  // this column and its real port in container_port.
  std::uint16_t target_port = 0;
  friend bool operator==(const LegacyLocalDomainRow&, const LegacyLocalDomainRow&) = default;
};

// A container-side service a legacy row was found to name.
struct IdentifiedService {
  std::uint16_t container_port = 0;
  // Checked by the target rule before it is used. "TCP" passes as well, but the row is then given
  // lower-case "tcp".
  std::string protocol;
  friend bool operator==(const IdentifiedService&, const IdentifiedService&) = default;
};

// What the front-end is sent; never read back.
struct LocalDomainRecord {
  // The camelCase members carry the same names as the JSON fields they are registered under below.
  std::string id;
  std::string hostId;
  std::string containerName;
  std::string domain;
  // Set together with protocol, and just for a ready target. When empty, both are left out of the
  // JSON instead of being sent as null.
  std::optional<std::uint16_t> containerPort;
  std::optional<std::string> protocol;
  // Either "ready" or "needsReselection"; a row still in legacy_pending is reported as the latter.
  std::string targetState;
  // RFC 3339 text in UTC, such as 2024-05-01T01:00:00+00:00, whatever offset the stored text used.
  std::string createdAt;
};

LocalDomainRecord to_local_domain_record(const LocalDomain& d);

// The order of the enumerators here and in the enums below matters: their JSON names are given as
// plain lists that can be matched by position alone. Add or move an enumerator in both places.
enum class LocalDomainSetupState { NotRequired, Required, AwaitingApproval, Ready, Outdated, Unavailable, Unsupported };
enum class LocalDomainRuntimeState { Idle, Starting, Listening, PortConflict, TargetUnavailable, RuntimeError };
enum class LocalDomainServiceAction { Setup, ContinueSetup, Retry, Repair, Remove };
enum class LocalDomainRuntimeDiagnostic {
  AddressInUse,
  AccessDeniedOrExcludedPort,
  PlatformServiceUnavailable,
  PlatformServiceOutdated,
  AuthenticationFailed,
  ListenerFailure
};
// Shares several names with the diagnostics above but not their values: PlatformServiceUnavailable
// is 4 here and 2 there. Convert between the two by name, not by cast.
enum class LocalDomainServiceErrorCode {
  ActionUnavailable,
  Unsupported,
  PortConflict,
  AccessDenied,
  PlatformServiceUnavailable,
  PlatformServiceOutdated,
  AuthenticationFailed,
  RuntimeError
};

struct LocalDomainServiceStatus {
  // A default-constructed status says that no setup is needed, the runtime is idle, no actions are
  // offered and no records exist.
  LocalDomainSetupState setup = LocalDomainSetupState::NotRequired;
  LocalDomainRuntimeState runtime = LocalDomainRuntimeState::Idle;
  std::vector<LocalDomainServiceAction> actions;
  bool hasRecords = false;
  std::uint16_t port = 0;
  // Left out of the JSON when empty, unlike port, which is sent even when it is 0.
  std::optional<LocalDomainRuntimeDiagnostic> diagnostic;
};

struct LocalDomainServiceError {
  LocalDomainServiceErrorCode code = LocalDomainServiceErrorCode::RuntimeError;
};

}  // namespace tidewharf::core::local_domain

namespace tidewharf::json {

// The strings follow the declaration order of the enum, from NotRequired to Unsupported. A name
// inserted in the middle without its enumerator would shift those after it.
template <>
inline constexpr auto enumeration<core::local_domain::LocalDomainSetupState> =
    enum_values<core::local_domain::LocalDomainSetupState>("LocalDomainSetupState", "notRequired", "required",
                                                           "awaitingApproval", "ready", "outdated", "unavailable",
                                                           "unsupported");
template <>
inline constexpr auto enumeration<core::local_domain::LocalDomainRuntimeState> =
    enum_values<core::local_domain::LocalDomainRuntimeState>("LocalDomainRuntimeState", "idle", "starting",
                                                             "listening", "portConflict", "targetUnavailable",
                                                             "runtimeError");
template <>
inline constexpr auto enumeration<core::local_domain::LocalDomainServiceAction> =
    enum_values<core::local_domain::LocalDomainServiceAction>("LocalDomainServiceAction", "setup", "continueSetup",
                                                              "retry", "repair", "remove");
template <>
inline constexpr auto enumeration<core::local_domain::LocalDomainRuntimeDiagnostic> =
    enum_values<core::local_domain::LocalDomainRuntimeDiagnostic>(
        "LocalDomainRuntimeDiagnostic", "addressInUse", "accessDeniedOrExcludedPort", "platformServiceUnavailable",
        "platformServiceOutdated", "authenticationFailed", "listenerFailure");
template <>
inline constexpr auto enumeration<core::local_domain::LocalDomainServiceErrorCode> =
    enum_values<core::local_domain::LocalDomainServiceErrorCode>(
        "LocalDomainServiceErrorCode", "actionUnavailable", "unsupported", "portConflict", "accessDenied",
        "platformServiceUnavailable", "platformServiceOutdated", "authenticationFailed", "runtimeError");

// Pairs each JSON name with a member pointer, so renaming a member leaves the name on the wire
// alone until the string is changed too.
template <>
inline constexpr auto record<core::local_domain::LocalDomainRecord> = record_def<core::local_domain::LocalDomainRecord>(
    "LocalDomainRecord", field("id", &core::local_domain::LocalDomainRecord::id),
    field("hostId", &core::local_domain::LocalDomainRecord::hostId),
    field("containerName", &core::local_domain::LocalDomainRecord::containerName),
    field("domain", &core::local_domain::LocalDomainRecord::domain),
    field("containerPort", &core::local_domain::LocalDomainRecord::containerPort).skip_if_empty(),
    field("protocol", &core::local_domain::LocalDomainRecord::protocol).skip_if_empty(),
    field("targetState", &core::local_domain::LocalDomainRecord::targetState),
    field("createdAt", &core::local_domain::LocalDomainRecord::createdAt));

template <>
inline constexpr auto record<core::local_domain::LocalDomainServiceStatus> =
    record_def<core::local_domain::LocalDomainServiceStatus>(
        "LocalDomainServiceStatus", field("setup", &core::local_domain::LocalDomainServiceStatus::setup),
        field("runtime", &core::local_domain::LocalDomainServiceStatus::runtime),
        field("actions", &core::local_domain::LocalDomainServiceStatus::actions),
        field("hasRecords", &core::local_domain::LocalDomainServiceStatus::hasRecords),
        field("port", &core::local_domain::LocalDomainServiceStatus::port),
        field("diagnostic", &core::local_domain::LocalDomainServiceStatus::diagnostic).skip_if_empty());

template <>
inline constexpr auto record<core::local_domain::LocalDomainServiceError> =
    record_def<core::local_domain::LocalDomainServiceError>(
        "LocalDomainServiceError", field("code", &core::local_domain::LocalDomainServiceError::code));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_LOCAL_DOMAIN_RECORDS_RECORDS(X)        \
  X(tidewharf::core::local_domain::LocalDomainRecord)         \
  X(tidewharf::core::local_domain::LocalDomainServiceStatus)  \
  X(tidewharf::core::local_domain::LocalDomainServiceError)
// Stands after the specialisations because C++ requires an explicit specialisation to be declared
// before a use that would instantiate it.
TIDEWHARF_CORE_LOCAL_DOMAIN_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)
