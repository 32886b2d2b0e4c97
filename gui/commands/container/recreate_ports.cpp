/*
 * Checks a list of wanted port exposures and turns it into the maps of exposed ports and host
 * bindings. The check throws at the first entry that breaks a rule; the conversion checks nothing
 * itself, so it relies on the check having run before. Both lower-case the protocol, so "TCP" and
 * "tcp" on port 80 mean the same "80/tcp".
 */
#include "gui/commands/container/recreate_ports.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/error/command_error.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::error::CommandError;

std::string lower_protocol(std::string_view protocol) {
  std::string out(protocol);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim_blank(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal digits after at most one "+", of a value from 1 to 65535.
bool valid_host_port(std::string_view port) {
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return false;
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checking after every digit keeps the value at 655359 or less (65535 * 10 + 9), so a long run
    // of digits cannot overflow it.
    if (value > 65535) return false;
  }
  return value >= 1;
}

std::string exposure_key(const PortExposureSpec& exposure) {
  return std::to_string(exposure.container_port) + "/" + lower_protocol(exposure.protocol);
}

}  // namespace

void validate_port_exposures(const std::vector<PortExposureSpec>& exposures) {
  std::set<std::pair<std::uint16_t, std::string>> seen_exposures;
  std::set<std::tuple<std::string, std::string, std::string>> seen_bindings;
  for (const auto& exposure : exposures) {
    if (exposure.container_port == 0) throw CommandError::other("Invalid container port: 0");
    const std::string protocol = lower_protocol(exposure.protocol);
    if (protocol != "tcp" && protocol != "udp") throw CommandError::other("Invalid protocol: " + exposure.protocol);
    // Port 80 may appear once for tcp and once for udp. A repeated key would make the later entry
    // replace the earlier one's bindings in the maps.
    if (!seen_exposures.emplace(exposure.container_port, protocol).second) {
      throw CommandError::other("Duplicate port exposure: " + std::to_string(exposure.container_port) + "/" +
                                protocol);
    }
    for (const auto& binding : exposure.bindings) {
      // Bindings with no host port or a blank one skip the duplicate check, so several of them may
      // stand side by side.
      if (!binding.host_port) continue;
      const std::string port(trim_blank(*binding.host_port));
      if (port.empty()) continue;
      if (!valid_host_port(port)) throw CommandError::other("Invalid host port: " + *binding.host_port);
      const std::string ip = binding.host_ip.value_or("");
      // The set spans all exposures, so two container ports cannot claim the same address, host
      // port and protocol.
      if (!seen_bindings.emplace(ip, port, protocol).second) {
        throw CommandError::other("Duplicate host binding: " + ip + ":" + port + "/" + protocol);
      }
    }
  }
}

PortExposureMaps port_exposure_maps(const std::vector<PortExposureSpec>& exposures) {
  PortExposureMaps maps;
  for (const auto& exposure : exposures) {
    const std::string key = exposure_key(exposure);
    maps.exposed_ports[key] = nlohmann::json::object();
    // A port without bindings stays exposed but gets no entry among the host bindings.
    if (exposure.bindings.empty()) continue;
    nlohmann::json bindings = nlohmann::json::array();
    for (const auto& binding : exposure.bindings) {
      bindings.push_back({{"HostIp", binding.host_ip.value_or("")}, {"HostPort", binding.host_port.value_or("")}});
    }
    maps.port_bindings[key] = std::move(bindings);
  }
  return maps;
}

}  // namespace tidewharf::gui::commands
