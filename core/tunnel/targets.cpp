#include "core/tunnel/targets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "core/error/core_api_error.hpp"
#include "core/host_resolver/tcp_address.hpp"
#include "platform/port_text.hpp"

namespace tidewharf::core::tunnel {
namespace {

using error::CoreApiError;
using Json = nlohmann::json;

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const Json& object, const char* name) {
  const Json* value = member(object, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

const Json* chosen_port_map(const Json& inspect) {
  if (const Json* settings = member(inspect, "NetworkSettings"); settings && settings->is_object()) {
    if (const Json* ports = member(*settings, "Ports"); ports && ports->is_object()) return ports;
  }
  if (const Json* host = member(inspect, "HostConfig"); host && host->is_object()) {
    if (const Json* bindings = member(*host, "PortBindings"); bindings && bindings->is_object()) return bindings;
  }
  return nullptr;
}

bool bind_ip_is_loopback(std::string_view ip) {
  try {
    format_port_bind_ip(ip);
    return true;
  } catch (const CoreApiError&) {
    return false;
  }
}

}  // namespace

std::optional<TunnelIneligibleReason> docker_host_ineligibility(const host_resolver::DockerClient& client) {
  using Kind = host_resolver::DockerClient::Kind;
  switch (client.kind()) {
    case Kind::Remote: return TunnelIneligibleReason::RemoteDockerHost;
    case Kind::Tcp:
      if (host_resolver::url_host_is_local(*client.url())) return std::nullopt;
      return TunnelIneligibleReason::NonLoopbackTcpDockerHost;
    case Kind::Local:
    case Kind::Wsl2: return std::nullopt;
  }
  return std::nullopt;
}

void reject_container_network_mode(const Json& inspect) {
  const Json* host = member(inspect, "HostConfig");
  if (!host) return;
  const Json* mode = member(*host, "NetworkMode");
  if (!mode || !mode->is_string()) return;
  const std::string& text = mode->get_ref<const std::string&>();
  if (text == "host" || (text.size() >= 10 && text.starts_with("container:"))) {
    throw CoreApiError::invalid_param("tunnel targets do not support Docker network mode: " + text);
  }
}

std::vector<TunnelTarget> list_tunnel_targets(std::string host_id, std::optional<TunnelIneligibleReason> host_verdict,
                                              const Json& inspect) {
  std::vector<TunnelTarget> targets;
  const Json* ports = chosen_port_map(inspect);
  if (!ports) return targets;
  const std::string container_id = text_member(inspect, "Id");
  std::optional<std::string> container_name;
  if (std::string name = text_member(inspect, "Name"); !name.empty()) {
    const auto first = name.find_first_not_of('/');
    if (first != std::string::npos) container_name = name.substr(first);
  }
  bool running = false;
  if (const Json* state = member(inspect, "State")) {
    const Json* flag = member(*state, "Running");
    running = flag && flag->is_boolean() && flag->get<bool>();
  }
  std::optional<TunnelIneligibleReason> base;
  if (!running) {
    base = TunnelIneligibleReason::ContainerNotRunning;
  } else {
    base = host_verdict;
  }
  auto make = [&](std::string host_ip, std::uint16_t host_port, std::uint16_t container_port, std::string protocol,
                  std::optional<TunnelIneligibleReason> reason) {
    targets.push_back(TunnelTarget{.host_id = host_id,
                                   .container_id = container_id,
                                   .container_name = container_name,
                                   .host_ip = std::move(host_ip),
                                   .host_port = host_port,
                                   .container_port = container_port,
                                   .protocol = std::move(protocol),
                                   .eligible = !reason.has_value(),
                                   .ineligible_reason = reason});
  };
  for (const auto& [key, bindings] : ports->items()) {
    const auto slash = key.find('/');
    const std::string_view number = std::string_view(key).substr(0, slash);
    const std::uint16_t container_port = platform::parse_port_text(number).value_or(0);
    std::string protocol;
    if (slash != std::string::npos) {
      protocol = key.substr(slash + 1);
      for (char& c : protocol) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!bindings.is_array() || bindings.empty()) {
      const auto reason =
          base ? base : (protocol == "tcp" ? TunnelIneligibleReason::MissingHostPort : TunnelIneligibleReason::Udp);
      make("", 0, container_port, protocol, reason);
      continue;
    }
    for (const Json& binding : bindings) {
      std::string host_ip = text_member(binding, "HostIp");
      const Json* port_value = member(binding, "HostPort");
      std::optional<std::uint16_t> host_port;
      if (port_value && port_value->is_string()) host_port = platform::parse_port_text(port_value->get_ref<const std::string&>());
      std::optional<TunnelIneligibleReason> reason = base;
      if (!reason) {
        if (protocol != "tcp") {
          reason = TunnelIneligibleReason::Udp;
        } else if (!host_port) {
          reason = TunnelIneligibleReason::MissingHostPort;
        } else if (!bind_ip_is_loopback(host_ip)) {
          reason = TunnelIneligibleReason::NonLoopbackBindIp;
        }
      }
      make(std::move(host_ip), host_port.value_or(0), container_port, protocol, reason);
    }
  }
  return targets;
}

const TunnelTarget& select_tunnel_target(const std::vector<TunnelTarget>& targets,
                                         const TunnelTargetSelector& selector) {
  std::vector<const TunnelTarget*> matches;
  std::vector<const TunnelTarget*> eligible;
  for (const TunnelTarget& target : targets) {
    if (target.host_port != selector.host_port) continue;
    if (selector.host_ip && target.host_ip != *selector.host_ip) continue;
    matches.push_back(&target);
    if (!target.ineligible_reason) eligible.push_back(&target);
  }
  const std::string port = std::to_string(selector.host_port);
  if (matches.empty()) throw CoreApiError::invalid_param("no tunnel target found for host port " + port);
  if (eligible.size() == 1) return *eligible.front();
  if (eligible.empty() && matches.size() == 1) return *matches.front();
  if (selector.host_ip) {
    throw CoreApiError::invalid_param("host port " + port + " and host IP " + *selector.host_ip +
                                      " matched multiple targets");
  }
  if (eligible.empty()) {
    throw CoreApiError::invalid_param("host port " + port + " matches multiple bind IPs or protocols; specify hostIp");
  }
  throw CoreApiError::invalid_param("host port " + port + " matches multiple bind IPs; specify hostIp");
}

std::string format_port_bind_ip(std::string_view bind_ip) {
  if (bind_ip.empty() || bind_ip == "0.0.0.0") return "localhost";
  if (bind_ip == "::" || bind_ip == "::1") return "[::1]";
  if (bind_ip.starts_with("127.")) return std::string(bind_ip);
  throw CoreApiError::invalid_param("port bind IP is not loopback: " + std::string(bind_ip));
}

std::optional<TunnelIneligibleReason> is_local_port_open(std::string_view bind_ip, std::uint16_t port) {
  std::string host;
  try {
    host = format_port_bind_ip(bind_ip);
  } catch (const CoreApiError&) {
    return TunnelIneligibleReason::NonLoopbackBindIp;
  }
  sockaddr_storage address{};
  socklen_t length = 0;
  if (host == "localhost") host = "127.0.0.1";
  if (host.starts_with('[')) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) != 1) {
      return TunnelIneligibleReason::WslPortUnreachable;
    }
    length = sizeof(sockaddr_in6);
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return TunnelIneligibleReason::WslPortUnreachable;
    length = sizeof(sockaddr_in);
  }
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return TunnelIneligibleReason::WslPortUnreachable;
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  if (!open && errno == EINPROGRESS) {
    pollfd waiting{.fd = fd, .events = POLLOUT, .revents = 0};
    if (::poll(&waiting, 1, 750) == 1) {
      int failure = 0;
      socklen_t size = sizeof failure;
      open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0;
    }
  }
  ::close(fd);
  if (open) return std::nullopt;
  return TunnelIneligibleReason::WslPortUnreachable;
}

}  // namespace tidewharf::core::tunnel
