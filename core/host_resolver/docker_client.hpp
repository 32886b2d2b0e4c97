#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::host_resolver {

// How one engine is reached. The first value names the connection (the host
// id for a saved host).
struct DockerClient {
  enum class Kind { Local, Remote, Tcp, Wsl2 };

  // (name, optional Unix socket path: none is the platform's default)
  using LocalData = std::tuple<std::string, std::optional<std::string>>;
  // (name, engine URL)
  using UrlData = std::tuple<std::string, std::string>;
  // (name, port on 127.0.0.1)
  using Wsl2Data = std::tuple<std::string, std::uint16_t>;

  std::variant<LocalData, UrlData, UrlData, Wsl2Data> value;

  static DockerClient local(std::string name, std::optional<std::string> socket_path = std::nullopt);
  static DockerClient remote(std::string host_id, std::string url);
  static DockerClient tcp(std::string name, std::string url);
  static DockerClient wsl2(std::string name, std::uint16_t port);

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const std::string& name() const;
  // Local only: the socket path, if any.
  const std::optional<std::string>* socket_path() const;
  // Remote and Tcp only: the engine URL.
  const std::string* url() const;
  // Wsl2 only.
  std::optional<std::uint16_t> port() const;

  friend bool operator==(const DockerClient&, const DockerClient&) = default;
};

// Reads {"Local": [name, path-or-null]} and the other three variants; throws
// json::ReadError.
DockerClient read_docker_client(std::string_view text);
std::string write_docker_client(const DockerClient& client);

}  // namespace tidewharf::core::host_resolver

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<core::host_resolver::DockerClient> = externally_tagged(
    "DockerClient", &core::host_resolver::DockerClient::value, "Local", "Remote", "Tcp", "Wsl2");

// Compiled once, in docker_client.cpp.
#define TIDEWHARF_CORE_HOST_RESOLVER_DOCKER_CLIENT_VARIANTS(X) \
  X(core::host_resolver::DockerClient)
TIDEWHARF_CORE_HOST_RESOLVER_DOCKER_CLIENT_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
