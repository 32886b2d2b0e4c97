#include "core/engine/endpoint.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "core/engine/address_text.hpp"

namespace tidewharf::core::engine {
namespace {

[[noreturn]] void bad(std::string_view address, std::string_view why) {
  throw std::invalid_argument("invalid engine address '" + redact_user_info(address) + "': " +
                              std::string(why));
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

EngineEndpoint parse_host_port(std::string_view address, std::string_view rest) {
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) bad(address, "a path is not allowed");
  // User information is not part of where the engine listens; this client
  // sends no credentials in the address, and they must not reach the
  // endpoint's text (errors, logs).
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host;
  std::string_view port;
  if (starts_with(rest, "[")) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) bad(address, "unclosed '['");
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!starts_with(rest, ":")) bad(address, "a port is required");
    port = rest.substr(1);
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) bad(address, "a port is required");
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) bad(address, "a host is required");
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    bad(address, "the port must be a number from 1 to 65535");
  }
  return EngineEndpoint::tcp(std::string(host), static_cast<std::uint16_t>(value));
}

}  // namespace

std::string redact_user_info(std::string_view address) {
  const auto scheme = address.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const auto end = std::min(address.find_first_of("/?#", start), address.size());
  const auto at = address.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start)) + "***" + std::string(address.substr(start + at));
}

EngineEndpoint EngineEndpoint::unix_socket(std::string path) {
  EngineEndpoint e;
  e.kind = Kind::Unix;
  e.socket_path = std::move(path);
  return e;
}

EngineEndpoint EngineEndpoint::tcp(std::string host, std::uint16_t port) {
  EngineEndpoint e;
  e.kind = Kind::Tcp;
  e.host = std::move(host);
  e.port = port;
  return e;
}

std::string EngineEndpoint::to_string() const {
  if (kind == Kind::Unix) return "unix://" + socket_path;
  bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

EngineEndpoint parse_engine_endpoint(std::string_view address) {
  if (starts_with(address, "unix://")) {
    auto path = address.substr(7);
    if (path.empty() || path.front() != '/') bad(address, "the socket path must be absolute");
    return EngineEndpoint::unix_socket(std::string(path));
  }
  if (starts_with(address, "/")) return EngineEndpoint::unix_socket(std::string(address));
  if (starts_with(address, "tcp://")) return parse_host_port(address, address.substr(6));
  if (starts_with(address, "http://")) return parse_host_port(address, address.substr(7));
  if (starts_with(address, "https://")) bad(address, "TLS engine endpoints are not supported");
  bad(address, "expected unix://, tcp:// or http://");
}

}  // namespace tidewharf::core::engine
