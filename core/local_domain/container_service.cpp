/*
 * Reads a container's inspection document to find where one of its ports is reached on the
 * loopback interface, and the reverse, which container port stands behind a host port. The forward
 * lookup filters the bindings of one port key, prefers explicit loopback addresses over wildcards,
 * and merges what is left by host port. The reverse lookup runs the forward one for each TCP key
 * and compares the results, so both follow the same rules. Members that are absent or of the wrong
 * type count as not running or not published and do not throw.
 */
#include "core/local_domain/container_service.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/host_resolver/engine_kind.hpp"

namespace tidewharf::core::local_domain {

namespace {

// Only a boolean true counts; a text "true" or a missing member means not running.
bool container_running(const nlohmann::json& inspect) {
  if (!inspect.is_object()) return false;
  auto state = inspect.find("State");
  if (state == inspect.end() || !state->is_object()) return false;
  auto running = state->find("Running");
  return running != state->end() && running->is_boolean() && running->get<bool>();
}

// The ports map, when present and not empty.
const nlohmann::json* published_ports(const nlohmann::json& inspect) {
  auto settings = inspect.find("NetworkSettings");
  if (settings == inspect.end() || !settings->is_object()) return nullptr;
  auto ports = settings->find("Ports");
  if (ports == settings->end() || !ports->is_object() || ports->empty()) return nullptr;
  // Points into the caller's document, so it is valid only as long as that document is.
  return &*ports;
}

// Decimal digits only, within [min, 65535].
std::optional<std::uint16_t> parse_decimal_port(std::string_view text, unsigned min) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value never grows past 655359 before it is refused, however
    // long the text is.
    if (value > 65535) return std::nullopt;
  }
  if (value < min) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> text_member(const nlohmann::json& binding, const char* name) {
  if (!binding.is_object()) return std::nullopt;
  auto it = binding.find(name);
  if (it == binding.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct KeptBinding {
  boost::asio::ip::address address;
  std::uint16_t port;
};

}  // namespace

std::string_view container_service_error_message(ContainerServiceError e) {
  switch (e) {
    case ContainerServiceError::NotRunning: return "container is not running";
    case ContainerServiceError::NotPublished: return "container service is not published";
    case ContainerServiceError::AmbiguousPublishedPorts: return "container service has ambiguous published ports";
  }
  // For a value outside the enumerators; the switch covers each named one.
  return "container service is not published";
}

std::variant<ServiceAddress, ContainerServiceError> resolve_container_service(const nlohmann::json& inspect,
                                                                              std::uint16_t container_port,
                                                                              std::string_view protocol) {
  // Checked before the ports, so a stopped container reports NotRunning even when its document
  // still lists bindings.
  if (!container_running(inspect)) return ContainerServiceError::NotRunning;
  // Keys have the form "80/tcp"; the protocol is lowered, so "TCP" finds the same entry.
  const std::string key = std::to_string(container_port) + "/" + host_resolver::ascii_lowercase_copy(protocol);
  const nlohmann::json* ports = published_ports(inspect);
  if (ports == nullptr) return ContainerServiceError::NotPublished;
  auto entry = ports->find(key);
  if (entry == ports->end() || !entry->is_array()) return ContainerServiceError::NotPublished;

  std::vector<KeptBinding> kept;
  bool explicit_rank = false;
  for (const nlohmann::json& binding : *entry) {
    std::optional<std::string> host_port_text = text_member(binding, "HostPort");
    if (!host_port_text) continue;
    std::string_view digits = *host_port_text;
    // One leading plus is accepted: "+8080" is 8080, while "++8080" still fails on the second
    // sign.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // The minimum of 1 drops host port 0. An unusable binding is skipped, and the others still
    // count.
    const std::optional<std::uint16_t> host_port = parse_decimal_port(digits, 1);
    if (!host_port) continue;
    const std::string ip = text_member(binding, "HostIp").value_or("");
    bool is_explicit = false;
    boost::asio::ip::address address;
    // A wildcard is reached from this machine through the loopback address of its family. A
    // missing HostIp has become an empty text and is taken as the IPv4 wildcard.
    if (ip.empty() || ip == "0.0.0.0") {
      address = boost::asio::ip::address_v4::loopback();
    } else if (ip == "::") {
      address = boost::asio::ip::address_v6::loopback();
    } else {
      boost::system::error_code ec;
      address = boost::asio::ip::make_address(ip, ec);
      if (ec) continue;
      const bool loopback = address.is_v4() ? (address.to_v4().to_uint() >> 24) == 127
                                            : address.to_v6() == boost::asio::ip::address_v6::loopback();
      if (!loopback) continue;
      is_explicit = true;
    }
    if (is_explicit && !explicit_rank) {
      kept.clear();
      explicit_rank = true;
    } else if (!is_explicit && explicit_rank) {
      continue;
    }
    kept.push_back({address, *host_port});
  }

  // One address per host port: the first seen, or the first IPv4 one when
  // the port is reached over both families.
  std::vector<KeptBinding> by_port;
  for (const KeptBinding& b : kept) {
    auto same = std::find_if(by_port.begin(), by_port.end(), [&](const KeptBinding& o) { return o.port == b.port; });
    if (same == by_port.end()) {
      by_port.push_back(b);
    } else if (!same->address.is_v4() && b.address.is_v4()) {
      same->address = b.address;
    }
  }
  if (by_port.empty()) return ContainerServiceError::NotPublished;
  // Entries now differ by port, so a second one means that two host ports lead to the service.
  if (by_port.size() > 1) return ContainerServiceError::AmbiguousPublishedPorts;
  return ServiceAddress{by_port.front().address, by_port.front().port};
}

std::optional<IdentifiedService> match_legacy_container_service(const nlohmann::json& inspect,
                                                                std::uint16_t host_port) {
  if (!container_running(inspect)) return std::nullopt;
  const nlohmann::json* ports = published_ports(inspect);
  if (ports == nullptr) return std::nullopt;
  // Holds parsed numbers, so "80/tcp" and "080/tcp" count as one port.
  std::set<std::uint16_t> matched;
  for (const auto& item : ports->items()) {
    const std::string& key = item.key();
    const auto slash = key.find('/');
    // The protocol must be exactly "tcp" to the end of the key; "22/tcpx" and "53/udp" are passed
    // over.
    if (slash == std::string::npos || key.compare(slash + 1, std::string::npos, "tcp") != 0) continue;
    const std::optional<std::uint16_t> port = parse_decimal_port(std::string_view(key).substr(0, slash), 0);
    if (!port) continue;
    // Resolving each key applies the binding preference here too. A port with ambiguous host ports
    // matches none of them, even if one equals host_port.
    auto resolved = resolve_container_service(inspect, *port, "tcp");
    if (const auto* address = std::get_if<ServiceAddress>(&resolved); address && address->port == host_port) {
      matched.insert(*port);
    }
  }
  if (matched.size() != 1) return std::nullopt;
  return IdentifiedService{*matched.begin(), "tcp"};
}

}  // namespace tidewharf::core::local_domain
