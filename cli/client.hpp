#pragma once

// The command line's requests to the daemon: the headers every request
// carries, the decoding of the daemon's answers, the blocking GET and POST,
// the asynchronous unary call, and the choice of the target host.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "cli/http_client.hpp"
#include "ipc_types/discovery.hpp"

namespace tidewharf::cli {

inline constexpr const char* kHostHeader = "X-Tidewharf-Host";
inline constexpr const char* kHostEnv = "TIDEWHARF_HOST";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Authorization "Bearer <token>" and, when a host is given, the host header.
// A value holding a byte other than tab or 0x20..0x7E cannot be sent as a
// header: other_error "invalid authorization header: ..." or "invalid host
// header: ...", before any connection is made. (A --host value is refused
// by the same rule as a usage error already; this catches the environment
// and the sticky host.)
HeaderList daemon_request_headers(std::string_view token, const std::optional<std::string>& host);

// A request to the daemon the discovery names, with the headers above.
// Checks first that the port's listener is held by the process the
// discovery names (http_error otherwise), so the token goes to nobody else.
HttpRequest daemon_request(const ipc::IpcDiscovery& discovery, std::string method, std::string path,
                           const std::optional<std::string>& host);

// The daemon's answer as a JSON value (null for a blank 2xx body), or the
// error it carries. The daemon refuses a host id it has no record of with
// the plain 404 "unknown host": with the `host` that was sent, that is
// unknown_host naming it.
nlohmann::json decode_daemon_response(unsigned status, std::string_view body,
                                      const std::optional<std::string>& host = std::nullopt);

// Blocking GET of a path (already encoded), 30 s at most; no host header.
nlohmann::json daemon_get_json(const std::string& path);

// Blocking POST of a JSON body, 30 s at most, with the host header when a
// host is given.
nlohmann::json daemon_get_json_for_host(const std::string& path, const nlohmann::json& body,
                                        const std::optional<std::string>& host);

// One unary call on the running coroutine's executor, without a time limit:
// the same name check, body and host-header rule as the `call` command, with
// the confirmation only from a "_confirm" member of the parameters.
boost::asio::awaitable<nlohmann::json> call_rpc(std::string host, std::string rpc, nlohmann::json params);

enum class HostSource { Flag, Env, Sticky, Default };
std::string_view host_source_label(HostSource source);

struct ResolvedHost {
  std::string id;
  HostSource source;
};

// The first present value: the flag, the environment, the sticky host, else
// "LOCALHOST". An empty value counts as present.
ResolvedHost pick_host_source(const std::optional<std::string>& flag, const std::optional<std::string>& env,
                              const std::optional<std::string>& sticky);

// An environment variable's value when it is set and valid UTF-8; a value
// that is not counts as unset.
std::optional<std::string> utf8_env(const char* name);

// TIDEWHARF_HOST, when set and valid UTF-8.
std::optional<std::string> host_from_env();

// Loads the settings file first (its failure is returned even when a flag is
// given), then pick_host_source.
ResolvedHost resolve_cli_host(const std::optional<std::string>& flag);

}  // namespace tidewharf::cli
