#pragma once

// Probing an endpoint for an engine: whether it answers "/_ping" and, when
// it does, what its "/version" says. Probes never fail: an endpoint that
// cannot be reached is an outcome with `reachable` false.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::host_resolver {

inline constexpr std::chrono::seconds kProbeAnswerLimit{3};

struct ProbeAnswer {
  bool reachable = false;
  std::optional<EngineVersionAnswer> version;
};

// Whether the engine answers "/_ping" with a success status within
// kProbeAnswerLimit, on a checker of its own; never throws.
boost::asio::awaitable<bool> engine_answers_ping(const engine::EngineClient& client);
// The engine's "/version" answer within kProbeAnswerLimit; none when it
// fails, is unreadable or comes too late.
boost::asio::awaitable<std::optional<EngineVersionAnswer>> engine_version_answer(const engine::EngineClient& client);

// "/_ping" within kProbeAnswerLimit; then "/version" within as long again,
// whose failure only leaves the version out.
boost::asio::awaitable<ProbeAnswer> runtime_probe_result(const engine::EngineClient& client);

RuntimeProbeResult classify_runtime_kind(ipc::RuntimePreference preference, ProbeTransport transport,
                                         std::string endpoint, const ProbeAnswer& answer);

// The socket probe: a non-blank path alone (trimmed), else the default engine
// socket for "auto" and "docker", else the Podman candidates; a candidate
// that does not exist is skipped unopened and the first that answers wins.
// When none answers, the first candidate is named.
boost::asio::awaitable<RuntimeProbeResult> probe_runtime_socket_path(std::optional<std::string> path,
                                                                     ipc::RuntimePreference preference);

// The TCP probe of the address as an HTTP URL (normalize_tcp_host_url).
boost::asio::awaitable<RuntimeProbeResult> probe_runtime_tcp_address(std::string address,
                                                                     ipc::RuntimePreference preference);

}  // namespace tidewharf::core::host_resolver
