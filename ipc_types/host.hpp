#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"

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

}  // namespace tidewharf::json
