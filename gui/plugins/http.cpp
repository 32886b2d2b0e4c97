/*
 * Carries out the front-end's HTTP requests in steps joined by resource ids. The first step checks
 * scheme, scope and method and stores the request; the second takes it out of the table, sends it
 * and stores the response body under a new id; the third reads that body. The two cancel commands
 * drop a stored request or a stored body. The checks happen only in the first step, so what is
 * stored must stay as it was checked.
 */
#include "gui/plugins/http.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/error/command_error.hpp"
#include "core/registry_http/registry_http.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/bytes.hpp"
#include "gui/plugins/plugin_services.hpp"

namespace tidewharf::gui::plugins {

// The request the front-end describes to fetch.
struct FetchClientConfig {
  std::string method;
  std::string url;
  std::vector<std::tuple<std::string, std::string>> headers;
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<std::uint64_t> connectTimeout;  // milliseconds
};

}  // namespace tidewharf::gui::plugins

namespace tidewharf::json {
// Stands before the functions that read the type, because a template specialization must be
// declared before the first use that would instantiate it.
template <>
inline constexpr auto record<gui::plugins::FetchClientConfig> = record_def<gui::plugins::FetchClientConfig>(
    "FetchClientConfig", field("method", &gui::plugins::FetchClientConfig::method),
    field("url", &gui::plugins::FetchClientConfig::url), field("headers", &gui::plugins::FetchClientConfig::headers),
    field("data", &gui::plugins::FetchClientConfig::data),
    field("connectTimeout", &gui::plugins::FetchClientConfig::connectTimeout));
}  // namespace tidewharf::json

namespace tidewharf::gui::plugins {
namespace {

// A checked request that waits for fetch_send, together with its connection options.
class PendingFetch : public Resource {
 public:
  PendingFetch(core::registry_http::RegistryHttpRequest request, core::registry_http::RegistryHttpOptions options)
      : request(std::move(request)), options(std::move(options)) {}
  core::registry_http::RegistryHttpRequest request;
  core::registry_http::RegistryHttpOptions options;
};

class FetchBody : public Resource {
 public:
  explicit FetchBody(std::string bytes) : bytes(std::move(bytes)) {}
  // Reading leaves the bytes in place, so the body can be read again until its id is closed.
  const std::string bytes;
};

// Gives the text before the first colon in lower case, "FILE:/x" as "file", so that the comparison
// ignores case; without a colon the result is empty. The unsigned char matters, as tolower is
// undefined for negative values.
std::string lower_scheme(const std::string& url) {
  const std::size_t colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

// Letters only: a space or line break would end the method early in the request line and let the
// rest of the text pass as further parts of the request.
bool is_method_name(const std::string& method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](unsigned char c) { return std::isalpha(c); });
}

ResourceId rid_of(const json& args, std::string_view command) {
  return required_arg<ResourceId>(args, command, "rid");
}

boost::asio::awaitable<ordered_json> http_fetch(const json& args, PluginCallContext& ctx) {
  auto config = required_arg<FetchClientConfig>(args, "fetch", "clientConfig");
  const std::string scheme = lower_scheme(config.url);
  // Decided apart from the scope, so even a scope that admits every URL does not let file:
  // through.
  if (scheme != "http" && scheme != "https") {
    // Without a colon there is no scheme to name, so the message shows the whole text instead.
    throw CommandError::other("url scheme not allowed: " + (scheme.empty() ? config.url : scheme));
  }
  if (!url_in_scope(ctx.scope, config.url)) {
    throw CommandError::other("url not allowed on the configured scope: " + config.url);
  }
  // Upper-cased before the check, so "put" is sent as PUT and a refusal shows the changed text.
  std::transform(config.method.begin(), config.method.end(), config.method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (!is_method_name(config.method)) throw CommandError::other("invalid HTTP method: " + config.method);
  core::registry_http::RegistryHttpRequest request;
  request.method = config.method;
  request.url = config.url;
  for (auto& [name, value] : config.headers) request.headers.emplace_back(name, value);
  if (config.data) request.body = std::string(config.data->begin(), config.data->end());
  core::registry_http::RegistryHttpOptions options;
  if (config.connectTimeout) options.connect_timeout = std::chrono::milliseconds(*config.connectTimeout);
  co_return ctx.services.resources.add(std::make_shared<PendingFetch>(std::move(request), std::move(options)));
}

boost::asio::awaitable<ordered_json> http_fetch_send(const json& args, PluginCallContext& ctx) {
  const ResourceId rid = rid_of(args, "fetch_send");
  auto pending = ctx.services.resources.get<PendingFetch>(rid);
  // Closed before sending, so an id serves for one attempt, even one that fails; a second
  // fetch_send no longer finds it. The shared pointer keeps the request alive through the wait and
  // for the URL in the answer.
  ctx.services.resources.close(rid);
  core::registry_http::RegistryHttpResponse response;
  try {
    // Made before it is awaited: GCC 12 mishandles temporaries inside a
    // co_await expression.
    auto op = core::registry_http::registry_http_client(pending->options).send(pending->request);
    response = co_await std::move(op);
  } catch (const core::registry_http::RegistryHttpError& e) {
    throw CommandError(CommandError::Kind::HttpClientError, e.what());
  }
  ordered_json headers = ordered_json::array();
  // An array of pairs keeps the order and any repeated names, such as several Set-Cookie headers,
  // which an object with one value per name would lose.
  for (const auto& [name, value] : response.headers) headers.push_back(ordered_json::array({name, value}));
  const std::string status_line = core::registry_http::status_text(response.status);
  const ResourceId body = ctx.services.resources.add(std::make_shared<FetchBody>(std::move(response.body)));
  // The status text is what follows the first space, "201 Created" giving "Created". Without a
  // space, npos + 1 wraps to 0 and the whole text is kept.
  co_return ordered_json{{"status", response.status},
                         {"statusText", status_line.substr(status_line.find(' ') + 1)},
                         {"headers", std::move(headers)},
                         {"url", pending->request.url},
                         {"rid", body}};
}

// The answer is the whole body at once; it stays stored until fetch_cancel_body closes it.
boost::asio::awaitable<ordered_json> http_fetch_read_body(const json& args, PluginCallContext& ctx) {
  auto body = ctx.services.resources.get<FetchBody>(rid_of(args, "fetch_read_body"));
  co_return bytes_to_json(body->bytes);
}

boost::asio::awaitable<ordered_json> http_fetch_cancel(const json& args, PluginCallContext& ctx) {
  ctx.services.resources.close(rid_of(args, "fetch_cancel"));
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> http_fetch_cancel_body(const json& args, PluginCallContext& ctx) {
  ctx.services.resources.close(rid_of(args, "fetch_cancel_body"));
  co_return nullptr;
}

constexpr PluginCommandEntry kHttpCommands[] = {
    {"fetch", http_fetch},
    {"fetch_cancel", http_fetch_cancel},
    {"fetch_cancel_body", http_fetch_cancel_body},
    {"fetch_read_body", http_fetch_read_body},
    {"fetch_send", http_fetch_send},
};

}  // namespace

std::span<const PluginCommandEntry> http_plugin_commands() { return kHttpCommands; }

}  // namespace tidewharf::gui::plugins
