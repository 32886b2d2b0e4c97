#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewharf::core::engine {

// Where an engine listens: a Unix socket or a plain-HTTP TCP address.
struct EngineEndpoint {
  enum class Kind { Unix, Tcp };
  Kind kind = Kind::Unix;
  std::string socket_path;  // Unix
  std::string host;         // Tcp
  std::uint16_t port = 0;   // Tcp

  static EngineEndpoint unix_socket(std::string path);
  static EngineEndpoint tcp(std::string host, std::uint16_t port);

  // "unix:///path" or "http://host:port", the form DOCKER_HOST takes.
  std::string to_string() const;
};

// Reads "unix:///path", a bare absolute socket path, "tcp://host:port" or
// "http://host:port" (a trailing "/" is allowed). Throws std::invalid_argument
// with a message naming the address for anything else, "https://" included:
// TLS engine endpoints are not spoken by this client.
EngineEndpoint parse_engine_endpoint(std::string_view address);

}  // namespace tidewharf::core::engine
