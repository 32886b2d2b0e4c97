/*
 * Carries a command to the daemon and turns the answer into JSON or a CliError. A call reads the
 * discovery data, builds a request with the token and optional host header, sends it, and decodes
 * the reply. The blocking helpers share one time limit, while the coroutine call has none.
 * Choosing the target host is a separate step whose result the caller passes in.
 */
#include "cli/client.hpp"

#include <cstdlib>

#include "cli/daemon_discovery.hpp"
#include "cli/http_client.hpp"
#include "cli/rpc_rules.hpp"
#include "cli/settings_file.hpp"
#include "ipc_types/error_body.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "platform/daemon_listener.hpp"
#include "platform/header_text.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli {

namespace {

constexpr std::chrono::seconds kBlockingLimit{30};

// Returns a view into the caller's text, so it is valid only as long as that text is.
std::string_view trim_ascii(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Lets the caller try one body shape after another: a body that does not fit T gives nullopt. Only
// json::Error is swallowed; any other exception passes through.
template <class T>
std::optional<T> try_read(std::string_view body) {
  try {
    return json::read_text<T>(body);
  } catch (const json::Error&) {
    return std::nullopt;
  }
}

}  // namespace

HttpRequest daemon_request(const IpcDiscovery& discovery, std::string method, std::string path,
                           const std::optional<std::string>& host) {
  HttpRequest request;
  request.method = std::move(method);
  request.port = discovery.port;
  request.target = std::move(path);
  request.headers = daemon_request_headers(discovery.token, host);
  // Whoever listens on the port gets the token with the first request, so
  // the port must be held by the process that wrote the discovery file: a
  // daemon that died leaves its port free for anyone to take.
  if (auto refused = platform::untrusted_loopback_listener(discovery.pid, discovery.port)) {
    throw CliError::http(*refused);
  }
  return request;
}

HeaderList daemon_request_headers(std::string_view token, const std::optional<std::string>& host) {
  HeaderList headers;
  const std::string authorization = "Bearer " + std::string(token);
  if (!platform::is_header_text(authorization)) {
    throw CliError::other("invalid authorization header: " + std::string(platform::kHeaderTextRule));
  }
  headers.emplace_back("Authorization", authorization);
  if (host) {
    if (!platform::is_header_text(*host)) {
      throw CliError::other("invalid host header: " + std::string(platform::kHeaderTextRule));
    }
    headers.emplace_back(kHostHeader, *host);
  }
  return headers;
}

// Tries the shapes from most to least specific: a typed error with its own code, then a flat error
// string, then the raw body quoted with its status. Any status outside 200 to 299 ends in a throw,
// redirects included.
nlohmann::json decode_daemon_response(unsigned status, std::string_view body, const std::optional<std::string>& host) {
  if (status >= 200 && status <= 299) {
    if (trim_ascii(body).empty()) return nullptr;
    try {
      return json::parse(body);
    } catch (const json::Error& e) {
      throw CliError::json(e.what());
    }
  }
  if (auto typed = try_read<ipc::TypedErrorEnvelope>(body)) {
    throw CliError::daemon(std::move(typed->error.code), std::move(typed->error.message),
                           std::move(typed->error.details), static_cast<std::uint16_t>(status));
  }
  if (auto flat = try_read<ipc::FlatErrorEnvelope>(body)) {
    // The status, the exact text and a sent host are all required. The same words with status 500,
    // or with no host sent, remain an other_error.
    if (status == 404 && host && flat->error == "unknown host") throw CliError::unknown_host(*host);
    throw CliError::other(flat->error);
  }
  // Invalid bytes are replaced before the body enters the message, so a body of the single byte
  // 0xFF shows as U+FFFD.
  const auto text = platform::utf8_lossy(body);
  throw CliError::other("daemon returned HTTP " + std::to_string(status) + ": " +
                        platform::trim_unicode_space(text));
}

nlohmann::json daemon_get_json(const std::string& path) {
  const auto discovery = read_daemon_discovery();
  const auto request = daemon_request(discovery, "GET", path, std::nullopt);
  const auto response = http_exchange_blocking(request, kBlockingLimit);
  // An error status is reported by number and URL without reading the daemon's error body, unlike
  // decode_daemon_response. A blank body gets no special treatment here either: it goes to the
  // parser like any other.
  if (response.status >= 400 && response.status <= 599) {
    throw CliError::http("HTTP status " + std::to_string(response.status) + " for " + request_url(request));
  }
  try {
    return json::parse(response.body);
  } catch (const json::Error& e) {
    throw CliError::http("answer of " + request_url(request) + " is not JSON: " + e.what());
  }
}

nlohmann::json daemon_get_json_for_host(const std::string& path, const nlohmann::json& body,
                                        const std::optional<std::string>& host) {
  const auto discovery = read_daemon_discovery();
  auto request = daemon_request(discovery, "POST", path, host);
  request.json_body = json::write(body);
  const auto response = http_exchange_blocking(request, kBlockingLimit);
  return decode_daemon_response(response.status, response.body, host);
}

// The parameters are taken by value so that they live in the coroutine frame; references could
// dangle once the call suspends.
boost::asio::awaitable<nlohmann::json> call_rpc(std::string host, std::string rpc, nlohmann::json params) {
  const auto discovery = read_daemon_discovery();
  // Runs before the name is joined into the request path, so a name it refuses never reaches the
  // URL.
  auto body = prepare_call_request(rpc, params, false);
  const auto header = call_host_header(rpc, params, host);
  auto request = daemon_request(discovery, "POST", "/v1/call/" + rpc, header);
  request.json_body = json::write(body);
  const auto response = co_await http_exchange(std::move(request));
  // Decodes with the header that was sent, not the host argument, so unknown_host can arise only
  // when the request named a host.
  co_return decode_daemon_response(response.status, response.body, header);
}

std::string_view host_source_label(HostSource source) {
  switch (source) {
    case HostSource::Flag: return "flag";
    case HostSource::Env: return "env";
    case HostSource::Sticky: return "sticky";
    case HostSource::Default: return "default";
  }
  return "default";
}

// Presence decides, not content: an empty flag with environment "b" gives the id "" from Flag.
ResolvedHost pick_host_source(const std::optional<std::string>& flag, const std::optional<std::string>& env,
                              const std::optional<std::string>& sticky) {
  if (flag) return {*flag, HostSource::Flag};
  if (env) return {*env, HostSource::Env};
  if (sticky) return {*sticky, HostSource::Sticky};
  return {"LOCALHOST", HostSource::Default};
}

std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !platform::valid_utf8(value)) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer getenv
  // returned.
  return std::string(value);
}

std::optional<std::string> host_from_env() { return utf8_env(kHostEnv); }

ResolvedHost resolve_cli_host(const std::optional<std::string>& flag) {
  // Loaded before the choice, so a settings file that fails to load stops the command even when a
  // flag or the environment would have won.
  const auto config = load_cli_config();
  return pick_host_source(flag, host_from_env(), config.sticky_host);
}

}  // namespace tidewharf::cli
