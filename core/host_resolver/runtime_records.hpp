#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc_types/host.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::host_resolver {

// What a probe of an endpoint identified.
enum class RuntimeKind { Docker, Podman, Apple, Compatible, Unknown };

// The engine behind an endpoint as fleet snapshots report it.
enum class EngineKind { Docker, Podman, Apple, Unknown };

// A probe's kind as an engine kind: an engine that answered but was not
// identified is "unknown".
EngineKind engine_kind_of(RuntimeKind kind);

// How the local engine ("LOCALHOST") is reached.
enum class LocalConnectionType { Socket, Tcp, Wsl2, AppleContainer, Colima, PodmanMachine };

// The engine a managed connection type always stands for; none for "socket"
// and "tcp", whose engine only a probe can tell.
std::optional<EngineKind> static_engine_kind(LocalConnectionType type);

// The summary of one engine connection.
struct RuntimeContext {
  ipc::RuntimePreference preference = ipc::RuntimePreference::Auto;
  RuntimeKind detected_kind = RuntimeKind::Unknown;
  std::optional<std::string> server_api_version;

  friend bool operator==(const RuntimeContext&, const RuntimeContext&) = default;
};

enum class ProbeTransport { Socket, Tcp };

// The result of probing a socket path or a TCP address for an engine.
struct RuntimeProbeResult {
  bool reachable = false;
  ProbeTransport transport = ProbeTransport::Socket;
  std::string resolved_endpoint;
  RuntimeContext context;
};

// The probe result as its JSON object, members in declaration order.
nlohmann::ordered_json probe_result_json(const RuntimeProbeResult& result);

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<core::host_resolver::RuntimeKind> = enum_values<core::host_resolver::RuntimeKind>(
    "RuntimeKind", "docker", "podman", "apple", "compatible", "unknown");

template <>
inline constexpr auto enumeration<core::host_resolver::EngineKind> =
    enum_values<core::host_resolver::EngineKind>("EngineKind", "docker", "podman", "apple", "unknown")
        .describe("The engine actually behind an endpoint — the single capability key. Managed connection types "
                  "resolve statically via [`LocalConnectionType::static_engine_kind`]; plain sockets resolve "
                  "through the probe's [`RuntimeKind`], where the reachable-but-unidentified `Compatible` bucket "
                  "collapses into `Unknown`.");

template <>
inline constexpr auto enumeration<core::host_resolver::LocalConnectionType> =
    enum_values<core::host_resolver::LocalConnectionType>("LocalConnectionType", "socket", "tcp", "wsl2",
                                                          "apple-container", "colima", "podman-machine");

template <>
inline constexpr auto enumeration<core::host_resolver::ProbeTransport> =
    enum_values<core::host_resolver::ProbeTransport>("ProbeTransport", "socket", "tcp");

template <>
inline constexpr auto record<core::host_resolver::RuntimeContext> = record_def<core::host_resolver::RuntimeContext>(
    "RuntimeContext", field("preference", &core::host_resolver::RuntimeContext::preference),
    field("detectedKind", &core::host_resolver::RuntimeContext::detected_kind),
    field("serverApiVersion", &core::host_resolver::RuntimeContext::server_api_version).defaulted().skip_if_empty());

template <>
inline constexpr auto record<core::host_resolver::RuntimeProbeResult> =
    record_def<core::host_resolver::RuntimeProbeResult>(
        "RuntimeProbeResult", field("reachable", &core::host_resolver::RuntimeProbeResult::reachable),
        field("transport", &core::host_resolver::RuntimeProbeResult::transport),
        field("resolvedEndpoint", &core::host_resolver::RuntimeProbeResult::resolved_endpoint),
        field("context", &core::host_resolver::RuntimeProbeResult::context));

// Compiled once, in runtime_records.cpp.
#define TIDEWHARF_CORE_HOST_RESOLVER_RUNTIME_RECORDS_RECORDS(X) \
  X(core::host_resolver::RuntimeContext) \
  X(core::host_resolver::RuntimeProbeResult)
TIDEWHARF_CORE_HOST_RESOLVER_RUNTIME_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
