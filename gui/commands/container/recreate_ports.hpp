#pragma once

// The port exposures of a port recreate: the check the front-end's list
// must pass before any container is touched, and the engine's two maps made
// from a list that passed it.

#include <vector>

#include <nlohmann/json.hpp>

#include "gui/commands/container/recreate_records.hpp"

namespace tidewharf::gui::commands {

// Throws CommandError Other at the first problem in list order: "Invalid
// container port: 0", "Invalid protocol: {protocol}", "Duplicate port
// exposure: {port}/{protocol}", "Invalid host port: {host port}" or
// "Duplicate host binding: {host ip}:{host port}/{protocol}". A binding
// whose host port is absent or blank is neither tested nor counted.
void validate_port_exposures(const std::vector<PortExposureSpec>& exposures);

struct PortExposureMaps {
  // "{port}/{protocol}" to {}, for the configuration's ExposedPorts.
  nlohmann::json exposed_ports = nlohmann::json::object();
  // "{port}/{protocol}" to [{HostIp, HostPort}], for the host
  // configuration's PortBindings; an exposure without bindings has no key.
  nlohmann::json port_bindings = nlohmann::json::object();
};

// Protocols in lower case; host address and port passed on as given (the
// empty text for an absent one, so the engine picks the host port).
PortExposureMaps port_exposure_maps(const std::vector<PortExposureSpec>& exposures);

}  // namespace tidewharf::gui::commands
