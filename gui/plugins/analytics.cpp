/*
 * Lets the front-end report usage events and manage the id they are sent under. The capture,
 * identify and alias commands build an event and pass it to send_event, which adds the project key
 * and the current id and posts it as JSON. The id is shared by the commands and guarded by the
 * state's mutex, while the settings are const and read without it. Reset and the two getters work
 * on the state alone and send nothing.
 */
#include "gui/plugins/analytics.hpp"

#include <cstdlib>
#include <optional>
#include <random>

#include "core/error/command_error.hpp"
#include "core/registry_http/registry_http.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/plugin_services.hpp"

#ifndef TIDEWHARF_ANALYTICS_KEY_DEFAULT
#define TIDEWHARF_ANALYTICS_KEY_DEFAULT ""
#endif
#ifndef TIDEWHARF_ANALYTICS_ENDPOINT_DEFAULT
#define TIDEWHARF_ANALYTICS_ENDPOINT_DEFAULT ""
#endif

namespace tidewharf::gui::plugins {
namespace {

// A variable that is set but empty still wins over the built value, so setting either one to
// nothing switches sending off for that run.
std::string setting(const char* variable, const char* built) {
  const char* value = std::getenv(variable);
  return value ? std::string(value) : std::string(built);
}

std::string random_distinct_id() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // The mask keeps the low four bits, an index from 0 to 15: 0x2b becomes 0xb and gives 'b'.
  // Thirty-two digits make 128 bits.
  for (int i = 0; i < 32; ++i) id.push_back(kHex[random() & 0xf]);
  return id;
}

// Posts one event when analytics are configured; a failed delivery is the
// caller's error, as every request of the front-end.
boost::asio::awaitable<void> send_event(AnalyticsState& state, std::string event, ordered_json properties) {
  // With analytics off the calling command still succeeds, so the front-end needs no check of its
  // own.
  if (!state.settings.enabled()) co_return;
  std::string distinct_id;
  {
    // The id is copied in a block of its own so that the lock is gone before the co_await below. A
    // std::mutex held across a suspension would block other commands and might be released on a
    // different thread.
    std::lock_guard lock(state.mutex);
    distinct_id = state.distinct_id;
  }
  const ordered_json body{{"api_key", state.settings.project_key},
                          {"event", event},
                          {"distinct_id", distinct_id},
                          {"properties", std::move(properties)}};
  core::registry_http::RegistryHttpRequest request;
  request.method = "POST";
  request.url = state.settings.endpoint;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = body.dump();
  core::registry_http::RegistryHttpResponse response;
  // Only RegistryHttpError is turned into a command error here; other exceptions pass through
  // unchanged.
  try {
    auto op = core::registry_http::registry_http_client().send(std::move(request));
    response = co_await std::move(op);
  } catch (const core::registry_http::RegistryHttpError& e) {
    throw CommandError(CommandError::Kind::HttpClientError, e.what());
  }
  // A 204 passes, while a 302 or a 500 that arrives here becomes an error naming the status.
  if (response.status >= 300) {
    throw CommandError::other("analytics endpoint returned " + core::registry_http::status_text(response.status));
  }
}

ordered_json properties_arg(const json& args, std::string_view command) {
  auto properties = optional_arg<json>(args, command, "properties");
  // Absent properties are sent as an empty object, not as null.
  return properties ? ordered_json(*properties) : ordered_json::object();
}

boost::asio::awaitable<ordered_json> analytics_capture(const json& args, PluginCallContext& ctx) {
  const auto event = required_arg<std::string>(args, "capture", "event");
  auto sent = send_event(ctx.services.analytics, event, properties_arg(args, "capture"));
  co_await std::move(sent);
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> analytics_identify(const json& args, PluginCallContext& ctx) {
  const auto id = required_arg<std::string>(args, "identify", "distinctId");
  {
    // The id is stored before the event is built, so $identify already carries the new one. It
    // stays in force even when the delivery fails.
    std::lock_guard lock(ctx.services.analytics.mutex);
    ctx.services.analytics.distinct_id = id;
  }
  // Each operation is made before it is awaited: GCC 12 mishandles
  // temporaries inside a co_await expression.
  auto sent = send_event(ctx.services.analytics, "$identify", ordered_json{{"$set", properties_arg(args, "identify")}});
  co_await std::move(sent);
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> analytics_alias(const json& args, PluginCallContext& ctx) {
  const auto alias = required_arg<std::string>(args, "alias", "alias");
  // The alias travels as a property; the state's distinct id does not change.
  auto sent = send_event(ctx.services.analytics, "$create_alias", ordered_json{{"alias", alias}});
  co_await std::move(sent);
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> analytics_reset(const json&, PluginCallContext& ctx) {
  // Holding the lock to the end is fine here because nothing is awaited under it.
  std::lock_guard lock(ctx.services.analytics.mutex);
  ctx.services.analytics.distinct_id = random_distinct_id();
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> analytics_get_distinct_id(const json&, PluginCallContext& ctx) {
  std::lock_guard lock(ctx.services.analytics.mutex);
  // The result is built from the id before the lock is released.
  co_return ctx.services.analytics.distinct_id;
}

boost::asio::awaitable<ordered_json> analytics_get_config(const json&, PluginCallContext& ctx) {
  const auto& s = ctx.services.analytics.settings;
  co_return ordered_json{{"apiKey", s.project_key}, {"apiHost", s.endpoint}, {"enabled", s.enabled()}};
}

boost::asio::awaitable<ordered_json> analytics_ping(const json&, PluginCallContext&) { co_return "pong"; }

constexpr PluginCommandEntry kAnalyticsCommands[] = {
    {"alias", analytics_alias},
    {"capture", analytics_capture},
    {"get_config", analytics_get_config},
    {"get_distinct_id", analytics_get_distinct_id},
    {"identify", analytics_identify},
    {"ping", analytics_ping},
    {"reset", analytics_reset},
};

}  // namespace

AnalyticsSettings analytics_settings() {
  // The order must follow the fields of AnalyticsSettings, key first: both are strings, so a swap
  // would still compile.
  return {setting("TIDEWHARF_ANALYTICS_KEY", TIDEWHARF_ANALYTICS_KEY_DEFAULT),
          setting("TIDEWHARF_ANALYTICS_ENDPOINT", TIDEWHARF_ANALYTICS_ENDPOINT_DEFAULT)};
}

// The id starts out random, so events sent before any identify already share one id.
AnalyticsState::AnalyticsState(AnalyticsSettings settings) : settings(std::move(settings)), distinct_id(random_distinct_id()) {}

std::span<const PluginCommandEntry> analytics_plugin_commands() { return kAnalyticsCommands; }

}  // namespace tidewharf::gui::plugins
