#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The engine kind a host prefers.
enum class RuntimePreference { Auto, Docker, Podman };

// How an SSH connection authenticates. The carried text is a credential:
// reading errors never echo it.
struct Authentication {
  enum class Kind { Password, PublicKey };

  std::variant<std::string, std::string> value;

  static Authentication password(std::string text) { return {decltype(value)(std::in_place_index<0>, std::move(text))}; }
  static Authentication public_key(std::string text) {
    return {decltype(value)(std::in_place_index<1>, std::move(text))};
  }
  Kind kind() const { return value.index() == 0 ? Kind::Password : Kind::PublicKey; }
  const std::string& secret() const { return value.index() == 0 ? std::get<0>(value) : std::get<1>(value); }

  friend bool operator==(const Authentication&, const Authentication&) = default;
};

inline constexpr std::string_view default_remote_socket_path = "/var/run/docker.sock";

// How to reach a container engine on a remote host over SSH. After every
// reading socket_path holds a path without white space at either end
// (default_remote_socket_path when none came), and socket_path_explicit is
// true only when the input carried such a path and set the flag.
struct RemoteClientConfig {
  std::string username;
  std::string address;
  std::uint16_t port = 0;
  Authentication auth;
  std::string socket_path;
  bool socket_path_explicit = false;
  RuntimePreference runtime_preference = RuntimePreference::Auto;
  std::optional<std::string> connection_id;

  friend bool operator==(const RemoteClientConfig&, const RemoteClientConfig&) = default;
};

// `s` without Unicode white space (spaces, tabs, line breaks, the wide
// spaces) at either end.
std::string_view trim_unicode(std::string_view s);

// Trims the socket path and falls back to the default; also for records
// built from stored columns.
void normalize_remote_client_config(RemoteClientConfig& config);

// host_list takes no parameters; its body is null.
struct ListHostsParams {};

// How a saved host's engine is reached, and how its SSH user logs in.
enum class HostConnectionType { Ssh, Tcp };
enum class HostAuthType { Password, Key };

// The fields a saved host is created with. runtime_preference is the text
// as sent (the store interprets it); credential is a secret passed on as is.
struct HostFields {
  std::string label;
  std::string icon;
  HostConnectionType connection_type = HostConnectionType::Ssh;
  std::string address;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<HostAuthType> auth_type;
  std::optional<std::string> credential;
  std::optional<std::string> socket_path;
  std::optional<std::string> runtime_preference;
  std::optional<std::string> host_key_algorithm;
  std::optional<std::string> host_key_fingerprint;
  friend bool operator==(const HostFields&, const HostFields&) = default;
};

struct CreateHostParams : HostFields {
  friend bool operator==(const CreateHostParams&, const CreateHostParams&) = default;
};

// The same fields after the id of the host to change.
struct UpdateHostParams : HostFields {
  std::string id;
  friend bool operator==(const UpdateHostParams&, const UpdateHostParams&) = default;
};

struct DeleteHostParams {
  std::string host_id;
  friend bool operator==(const DeleteHostParams&, const DeleteHostParams&) = default;
};

// One saved host as the host methods answer it; never its credential.
// runtime_preference is the stored text; created_at as stored.
struct HostSummary {
  std::string id;
  std::string label;
  std::string icon;
  HostConnectionType connection_type = HostConnectionType::Ssh;
  std::string address;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<HostAuthType> auth_type;
  std::optional<std::string> socket_path;
  std::string runtime_preference;
  std::optional<std::string> host_key_algorithm;
  std::optional<std::string> host_key_fingerprint;
  std::optional<std::string> created_at;
  friend bool operator==(const HostSummary&, const HostSummary&) = default;
};

// The answer value: every key present, absent values null, keys sorted.
nlohmann::json serialize_host_summary(const HostSummary& host);

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::RuntimePreference> =
    enum_values<ipc::RuntimePreference>("RuntimePreference", "auto", "docker", "podman");

template <>
inline constexpr auto enumeration<ipc::Authentication> =
    externally_tagged("Authentication", &ipc::Authentication::value, "password", "publicKey").redact();

template <>
inline constexpr auto record<ipc::RemoteClientConfig> =
    record_def<ipc::RemoteClientConfig>(
        "RemoteClientConfig", field("username", &ipc::RemoteClientConfig::username),
        field("address", &ipc::RemoteClientConfig::address), field("port", &ipc::RemoteClientConfig::port),
        field("auth", &ipc::RemoteClientConfig::auth),
        field("socketPath", &ipc::RemoteClientConfig::socket_path).with<null_as_empty_codec<string_codec>>().defaulted(),
        field("socketPathExplicit", &ipc::RemoteClientConfig::socket_path_explicit).defaulted(),
        field("runtimePreference", &ipc::RemoteClientConfig::runtime_preference).defaulted(),
        field("connectionId", &ipc::RemoteClientConfig::connection_id).defaulted())
        .then(&ipc::normalize_remote_client_config);

template <>
inline constexpr auto record<ipc::ListHostsParams> = unit_record_def<ipc::ListHostsParams>("ListHostsParams");

template <>
inline constexpr auto enumeration<ipc::HostConnectionType> =
    enum_values<ipc::HostConnectionType>("HostConnectionType", "ssh", "tcp")
        .describe("How a Host reaches its Engine. `Ssh` tunnels over the existing `forward` port-forward with "
                  "host-key pinning; `Tcp` connects to `tcp://address:port` directly with no Credential "
                  "(trusted-network only).");
template <>
inline constexpr auto enumeration<ipc::HostAuthType> = enum_values<ipc::HostAuthType>("HostAuthType", "password", "key")
    .describe("The SSH authentication method. Only meaningful when [`HostConnectionType::Ssh`] is selected.");

}  // namespace tidewharf::json

namespace tidewharf::ipc {

// The twelve host fields in order, after any leading fields of T; the
// optional ones may be left off the end of an array.
template <class T, class... Leading>
constexpr auto host_fields_record(std::string_view name, Leading... leading) {
  using json::field;
  return json::record_def<T>(
      name, leading..., field("label", &T::label), field("icon", &T::icon),
      field("connectionType", &T::connection_type), field("address", &T::address), field("port", &T::port),
      field("username", &T::username).defaulted(), field("authType", &T::auth_type).defaulted(),
      field("credential", &T::credential).defaulted().redact(), field("socketPath", &T::socket_path).defaulted(),
      field("runtimePreference", &T::runtime_preference).defaulted(),
      field("hostKeyAlgorithm", &T::host_key_algorithm).defaulted(),
      field("hostKeyFingerprint", &T::host_key_fingerprint).defaulted());
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::CreateHostParams> = ipc::host_fields_record<ipc::CreateHostParams>("CreateHostParams")
    .describe("Create a Host. For SSH Hosts, `username`, `authType`, and `credential` are required; `credential` is "
              "the raw secret (password or private key) which the backend stores through the `CredentialStore`. "
              "For TCP Hosts they are omitted.");
template <>
inline constexpr auto record<ipc::UpdateHostParams> =
    ipc::host_fields_record<ipc::UpdateHostParams>("UpdateHostParams", field("id", &ipc::UpdateHostParams::id))
        .describe("Update an existing Host. All metadata fields replace the stored values. `credential` is "
                  "optional: `Some` rotates the stored secret through the `CredentialStore`, `None` leaves it "
                  "untouched.");
template <>
inline constexpr auto record<ipc::DeleteHostParams> =
    record_def<ipc::DeleteHostParams>("DeleteHostParams", field("hostId", &ipc::DeleteHostParams::host_id));

template <>
inline constexpr auto record<ipc::HostSummary> = record_def<ipc::HostSummary>(
    "HostSummary", field("id", &ipc::HostSummary::id), field("label", &ipc::HostSummary::label),
    field("icon", &ipc::HostSummary::icon), field("connectionType", &ipc::HostSummary::connection_type),
    field("address", &ipc::HostSummary::address), field("port", &ipc::HostSummary::port),
    field("username", &ipc::HostSummary::username), field("authType", &ipc::HostSummary::auth_type),
    field("socketPath", &ipc::HostSummary::socket_path),
    field("runtimePreference", &ipc::HostSummary::runtime_preference),
    field("hostKeyAlgorithm", &ipc::HostSummary::host_key_algorithm),
    field("hostKeyFingerprint", &ipc::HostSummary::host_key_fingerprint),
    field("createdAt", &ipc::HostSummary::created_at));

// Compiled once, in host.cpp.
#define TIDEWHARF_IPC_TYPES_HOST_RECORDS(X) \
  X(ipc::RemoteClientConfig) \
  X(ipc::CreateHostParams) \
  X(ipc::UpdateHostParams) \
  X(ipc::DeleteHostParams) \
  X(ipc::HostSummary)
#define TIDEWHARF_IPC_TYPES_HOST_VARIANTS(X) \
  X(ipc::Authentication)
TIDEWHARF_IPC_TYPES_HOST_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_HOST_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
