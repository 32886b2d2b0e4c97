#pragma once

// Which engine answers behind a connection, told from its "/version" answer
// and, when that says nothing, from the endpoint's text.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::container {

// The text naming the connection's endpoint: a local socket path (the
// platform default when none), the URL of a TCP or forwarded remote engine,
// "127.0.0.1:" and the port of the WSL2 engine.
std::string engine_endpoint_text(const host_resolver::DockerClient& client);

// Podman, Docker (also for a component named "engine"), Apple for the
// endpoint "apple-container"; an engine that answers but cannot be named is
// Compatible.
host_resolver::RuntimeKind classify_engine_runtime(const nlohmann::json& version, std::string_view endpoint_text);

}  // namespace tidewharf::core::container
