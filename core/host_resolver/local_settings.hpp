#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "core/host_resolver/socket_candidates.hpp"
#include "ipc_types/host.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::host_resolver {

// The settings of "persist.json" that choose how the local engine is reached.
struct PersistedLocalSettings {
  std::optional<std::string> docker_socket_path;
  LocalConnectionType local_connection_type = LocalConnectionType::Socket;
  ipc::RuntimePreference runtime_preference = ipc::RuntimePreference::Auto;
  std::optional<std::string> tcp_address;

  friend bool operator==(const PersistedLocalSettings&, const PersistedLocalSettings&) = default;
};

// Reads the "persist" member of "persist.json" in the data folder. A missing
// or blank file gives the defaults; throws HostResolveError Other
// ("read persist.json: ...", "parse persist.json: ...",
// "decode local settings: ...").
PersistedLocalSettings read_local_connection_settings(const std::filesystem::path& data_dir);

// The socket of the "socket" mode; none means the platform's default engine
// endpoint. An explicit path wins (trimmed, whether or not it exists); the
// Podman preference takes the first of its sockets that exists, else the
// first of them. Reads XDG_RUNTIME_DIR.
std::optional<std::string> default_local_socket_path(ipc::RuntimePreference preference,
                                                     const std::optional<std::string>& explicit_path,
                                                     const SystemSockets& system);

std::string colima_default_socket_path(const std::filesystem::path& home);
std::string podman_machine_socket_path(const std::filesystem::path& home);

// Managed engines are not run on this platform.
HostResolveError managed_engine_unavailable_error();

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

template <>
inline constexpr auto record<core::host_resolver::PersistedLocalSettings> =
    record_def<core::host_resolver::PersistedLocalSettings>(
        "PersistedLocalSettings",
        field("dockerSocketPath", &core::host_resolver::PersistedLocalSettings::docker_socket_path),
        field("localConnectionType", &core::host_resolver::PersistedLocalSettings::local_connection_type).defaulted(),
        field("runtimePreference", &core::host_resolver::PersistedLocalSettings::runtime_preference).defaulted(),
        field("tcpAddress", &core::host_resolver::PersistedLocalSettings::tcp_address));

// Compiled once, in local_settings.cpp.
#define TIDEWHARF_CORE_HOST_RESOLVER_LOCAL_SETTINGS_RECORDS(X) \
  X(core::host_resolver::PersistedLocalSettings)
TIDEWHARF_CORE_HOST_RESOLVER_LOCAL_SETTINGS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
