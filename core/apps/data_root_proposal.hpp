#pragma once

// The apps data root proposed for a host before the user has chosen one.
// Nothing is created or checked on the host.

#include <optional>
#include <string>

#include "core/host_resolver/docker_client.hpp"

namespace tidewharf::core::apps {

// This machine's engines (the local one and the WSL2 one): HOME/tidewharf/
// appdata, the home folder expanded; an engine over TCP: /opt/tidewharf/
// appdata; over SSH: /home/USER/tidewharf/appdata with the saved host's
// login user (which the caller must supply for that kind).
std::string proposed_apps_data_root(host_resolver::DockerClient::Kind kind, const std::string& home,
                                    const std::optional<std::string>& ssh_user);

}  // namespace tidewharf::core::apps
