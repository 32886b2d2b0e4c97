/*
 * Finds out whether an engine answers at a socket or TCP address and describes what was found.
 * Each probe turns its input into an endpoint, asks for "/_ping" and, only after a success,
 * "/version", then hands the answer to classify_runtime_kind. A failed exchange, an unreadable
 * version and an address that does not parse become values in the result instead of exceptions.
 * Socket probes may try several candidates one after another.
 */
#include "core/host_resolver/runtime_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/host_resolver/socket_candidates.hpp"
#include "core/host_resolver/tcp_address.hpp"
#include "json/record.hpp"

namespace tidewharf::core::host_resolver {

namespace asio = boost::asio;

namespace {

// One unversioned exchange through a copy with the probe's short budget,
// which leaves the caller's own budget alone.
asio::awaitable<std::optional<engine::EngineResponse>> ask(const engine::EngineClient& client, const char* target) {
  // The limit of 3 seconds becomes 3000 ms and applies to this exchange alone, so a ping followed
  // by a version request may take about twice that.
  engine::EngineClient checker =
      client.with_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(kProbeAnswerLimit));
  try {
    engine::EngineRequest request{.target = target, .versioned = false};
    engine::EngineResponse reply = co_await checker.exchange(std::move(request));
    // A status outside 200 to 299 falls through to nullopt, the same outcome as a failed
    // connection.
    if (reply.status >= 200 && reply.status < 300) co_return reply;
  } catch (...) {
    // Not answering, for whatever reason, is the probe's outcome, not an
    // error: a probe never fails.
  }
  co_return std::nullopt;
}

asio::awaitable<ProbeAnswer> probe_endpoint(std::optional<engine::EngineEndpoint> endpoint) {
  // No endpoint means the address did not parse; the default answer has reachable false and no
  // version.
  if (!endpoint) co_return ProbeAnswer{};
  // Named: a temporary inside co_await is destroyed twice by this compiler.
  engine::EngineClient client(std::move(*endpoint));
  ProbeAnswer answer = co_await runtime_probe_result(client);
  co_return answer;
}

std::optional<engine::EngineEndpoint> tcp_endpoint(const std::string& url) {
  try {
    return engine::parse_engine_endpoint(url);
  } catch (const std::invalid_argument&) {
    return std::nullopt;  // an address the engine client does not speak
  }
}

}  // namespace

asio::awaitable<bool> engine_answers_ping(const engine::EngineClient& client) {
  const bool answered = (co_await ask(client, "/_ping")).has_value();
  co_return answered;
}

asio::awaitable<ProbeAnswer> runtime_probe_result(const engine::EngineClient& client) {
  ProbeAnswer answer;
  // The version is not requested from an engine that failed the ping, which spares a second wait
  // on a dead endpoint.
  if (!co_await engine_answers_ping(client)) co_return answer;
  answer.reachable = true;
  answer.version = co_await engine_version_answer(client);
  co_return answer;
}

asio::awaitable<std::optional<EngineVersionAnswer>> engine_version_answer(const engine::EngineClient& client) {
  if (auto version = co_await ask(client, "/version")) {
    try {
      co_return json::read_text<EngineVersionAnswer>(version->body);
    } catch (const std::exception&) {
      // An unreadable answer counts as none: the endpoint text decides.
    }
  }
  co_return std::nullopt;
}

RuntimeProbeResult classify_runtime_kind(ipc::RuntimePreference preference, ProbeTransport transport,
                                         std::string endpoint, const ProbeAnswer& answer) {
  // Must run before the return below, which moves endpoint away.
  RuntimeContext context = detect_runtime_context(preference, endpoint, answer.version, answer.reachable);
  return {answer.reachable, transport, std::move(endpoint), std::move(context)};
}

asio::awaitable<RuntimeProbeResult> probe_runtime_socket_path(std::optional<std::string> path,
                                                              ipc::RuntimePreference preference) {
  const SystemSockets system;
  std::optional<std::string> trimmed = trimmed_non_empty(path);
  // Without a path, "auto" and "docker" probe the default engine socket alone and never go on to
  // the Podman sockets. There is no existence check here: a missing socket simply ends as
  // unreachable.
  if (!trimmed && preference != ipc::RuntimePreference::Podman) {
    const std::string socket = system.engine;
    std::optional<engine::EngineEndpoint> endpoint = engine::EngineEndpoint::unix_socket(socket);
    ProbeAnswer answer = co_await probe_endpoint(std::move(endpoint));
    co_return classify_runtime_kind(preference, ProbeTransport::Socket, socket, answer);
  }
  std::optional<std::string> runtime_dir;
  // getenv gives null for an unset variable, and a std::string must not be built from null, so
  // runtime_dir then stays empty.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR")) runtime_dir = value;
  // Reached with an explicit path, which yields that one candidate, or with the Podman preference,
  // which yields at least the system Podman socket. The list is therefore never empty, and front()
  // below relies on that.
  const std::vector<std::string> candidates = local_socket_candidates(preference, trimmed, runtime_dir, system);
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    // The error_code overload reports a failed lookup, such as a folder that may not be searched,
    // as false instead of throwing, so the candidate is skipped.
    if (!std::filesystem::exists(candidate, ec)) continue;
    std::optional<engine::EngineEndpoint> endpoint = engine::EngineEndpoint::unix_socket(candidate);
    ProbeAnswer answer = co_await probe_endpoint(std::move(endpoint));
    // Candidates are tried in sequence, so each existing one that stays silent can add up to the
    // ping limit: two of them take about 6 seconds.
    if (answer.reachable) co_return classify_runtime_kind(preference, ProbeTransport::Socket, candidate, answer);
  }
  co_return classify_runtime_kind(preference, ProbeTransport::Socket, candidates.front(), ProbeAnswer{});
}

asio::awaitable<RuntimeProbeResult> probe_runtime_tcp_address(std::string address, ipc::RuntimePreference preference) {
  std::string url = normalize_tcp_host_url(address);
  // A URL the engine client rejects becomes nullopt, so a mistyped address is reported as
  // unreachable, still under its normalized URL.
  std::optional<engine::EngineEndpoint> endpoint = tcp_endpoint(url);
  ProbeAnswer answer = co_await probe_endpoint(std::move(endpoint));
  co_return classify_runtime_kind(preference, ProbeTransport::Tcp, std::move(url), answer);
}

}  // namespace tidewharf::core::host_resolver
