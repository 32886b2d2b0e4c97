#include "core/notifier/transports.hpp"

#include "core/registry_http/registry_http.hpp"
#include "platform/replace_all.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::notifier {
namespace {

using Json = nlohmann::json;

std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool key_is(const std::string& key, std::string_view name) { return lower_ascii(key) == name; }

std::string replace_placeholder(std::string text, const std::optional<std::string>& secret) {
  if (!secret) return text;
  return platform::replace_all(text, kSecretPlaceholder, *secret);
}

const std::string& require_token(const std::optional<std::string>& secret, const std::string& name) {
  if (!secret || secret->empty()) throw NotifierError::invalid_input("Missing " + name);
  return *secret;
}

const std::string& redacted_url_of(const ipc::NotificationChannelRecord& record) {
  if (!record.redacted_url) {
    throw NotifierError::invalid_input("Notification channel " + record.id + " is missing a redacted URL");
  }
  return *record.redacted_url;
}

ChannelUrl filled_url(const ipc::NotificationChannelRecord& record, const std::optional<std::string>& secret,
                      const std::string& context) {
  return parse_url(replace_placeholder(redacted_url_of(record), secret), context);
}

std::vector<DeliveryRequest> telegram_requests(const ipc::NotificationChannelRecord& record,
                                               const std::optional<std::string>& secret, const std::string& title,
                                               const std::string& body, const TransportSettings& settings) {
  const std::string& token = require_token(secret, "Telegram token");
  const ChannelUrl url = filled_url(record, secret, "telegram");
  std::optional<std::string> chats;
  for (auto& [key, value] : form_pairs(url.query.value_or(""))) {
    if (key == "chats") {
      chats = value;
      break;
    }
  }
  if (!chats) throw NotifierError::invalid_input("Telegram notification URL is missing chats");
  std::vector<DeliveryRequest> out;
  std::string_view rest(*chats);
  const std::string text = compose_message_text(title, body);
  while (true) {
    const auto comma = rest.find(',');
    const std::string chat = platform::trim_unicode_space(rest.substr(0, comma));
    if (!chat.empty()) {
      out.push_back({settings.telegram_base + "/bot" + token + "/sendMessage", {}, std::nullopt,
                     Json{{"chat_id", chat}, {"text", text}}});
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (out.empty()) throw NotifierError::invalid_input("Telegram notification URL must include at least one chat id");
  return out;
}

std::vector<DeliveryRequest> ntfy_requests(const ipc::NotificationChannelRecord& record,
                                           const std::optional<std::string>& secret, const std::string& title,
                                           const std::string& body) {
  const ChannelUrl url = filled_url(record, secret, "ntfy");
  DeliveryRequest request{channel_service_url(url, false), {{"Title", title}}, std::nullopt, TextBody{body}};
  if (!url.username.empty() || url.password) request.basic_auth.emplace(url.username, url.password);
  return {std::move(request)};
}

std::vector<DeliveryRequest> gotify_requests(const ipc::NotificationChannelRecord& record,
                                             const std::optional<std::string>& secret, const std::string& title,
                                             const std::string& body) {
  const std::string& token = require_token(secret, "Gotify token");
  const ChannelUrl url = filled_url(record, secret, "gotify");
  const ChannelUrl service = parse_url(channel_service_url(url, false), "gotify delivery target");
  const std::string host = channel_host_with_port(service, "gotify");
  const auto segments = channel_path_segments(service, "gotify");
  std::string path;
  if (segments.size() >= 2) {
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) path += "/" + segments[i];
  }
  path += "/message";
  return {{service.scheme + "://" + host + path + "?token=" + token, {}, std::nullopt,
           FormBody{{{"title", title}, {"message", body}}}}};
}

std::vector<DeliveryRequest> discord_requests(const ipc::NotificationChannelRecord& record,
                                              const std::optional<std::string>& secret, const std::string& title,
                                              const std::string& body, const TransportSettings& settings) {
  const std::string& token = require_token(secret, "Discord webhook token");
  const ChannelUrl url = filled_url(record, secret, "discord");
  if (!url.host) throw NotifierError::invalid_input("Discord notification URL is missing a webhook id");
  return {{settings.discord_base + "/api/webhooks/" + *url.host + "/" + token, {}, std::nullopt,
           Json{{"content", compose_message_text(title, body)}}}};
}

std::vector<DeliveryRequest> webhook_requests(const ipc::NotificationChannelRecord& record,
                                              const std::optional<std::string>& secret, const std::string& title,
                                              const std::string& body) {
  // The stored URL holds the path and query as its secret; they are put back.
  const ChannelUrl url = filled_url(record, secret, "generic webhook");
  return {{channel_service_url(url, true), {}, std::nullopt, Json{{"title", title}, {"body", body}}}};
}

registry_http::RegistryHttpRequest http_request_of(DeliveryRequest request) {
  registry_http::RegistryHttpRequest out;
  out.method = "POST";
  out.url = std::move(request.url);
  out.headers = std::move(request.headers);
  if (request.basic_auth) out.basic.emplace(request.basic_auth->first, request.basic_auth->second.value_or(""));
  if (auto* json = std::get_if<Json>(&request.body)) {
    out.headers.emplace_back("Content-Type", "application/json");
    out.body = json->dump();
  } else if (auto* form = std::get_if<FormBody>(&request.body)) {
    out.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    out.body = form_encode(form->pairs);
  } else {
    // No type of its own: the empty header keeps the client from adding one.
    out.headers.emplace_back("Content-Type", "");
    out.body = std::get<TextBody>(request.body).text;
  }
  return out;
}

}  // namespace

// A secret may occur inside the placeholder's own text ("ec", "/ref"):
// the search resumes after each placeholder it writes, never inside it.
std::string without_secret(std::string text, const std::optional<std::string>& secret) {
  if (!secret || secret->empty()) return text;
  return platform::replace_all(text, *secret, kSecretPlaceholder);
}

std::string compose_message_text(const std::string& title, const std::string& body) {
  const std::string t = platform::trim_unicode_space(title), b = platform::trim_unicode_space(body);
  if (!t.empty() && !b.empty()) return t + "\n" + b;
  return t.empty() ? b : t;
}

std::string channel_service_url(const ChannelUrl& url, bool include_credentials) {
  bool secure = true;
  if (auto scheme = channel_query_value(url, "scheme")) {
    const std::string value = lower_ascii(*scheme);
    if (value == "https") {
      secure = true;
    } else if (value == "http") {
      secure = false;
    } else {
      throw NotifierError::invalid_input("Unsupported notification delivery scheme: " + value);
    }
  } else if (auto tls = channel_query_value(url, "disabletls")) {
    const std::string value = lower_ascii(*tls);
    if (value == "1" || value == "true" || value == "yes" || value == "on") {
      secure = false;
    } else if (value == "0" || value == "false" || value == "no" || value == "off") {
      secure = true;
    } else {
      throw NotifierError::invalid_input("Unsupported disabletls value for notification URL: " + value);
    }
  } else if (url.scheme == "generic+http") {
    secure = false;
  } else if (url.scheme.starts_with("generic+") && url.scheme != "generic+https") {
    throw NotifierError::invalid_input("Unsupported generic notification transport: " + url.scheme);
  }
  std::string authority;
  if (include_credentials && !url.username.empty()) {
    authority = url.username + (url.password ? ":" + *url.password : std::string()) + "@";
  }
  authority += channel_host_with_port(url, url.scheme);
  std::vector<std::pair<std::string, std::string>> kept;
  for (auto& pair : form_pairs(url.query.value_or(""))) {
    if (!key_is(pair.first, "scheme") && !key_is(pair.first, "disabletls")) kept.push_back(std::move(pair));
  }
  const std::string query = kept.empty() ? std::string() : "?" + form_encode(kept);
  return std::string(secure ? "https" : "http") + "://" + authority + (url.path.empty() ? "/" : url.path) + query;
}

std::vector<DeliveryRequest> build_delivery_requests(const ipc::NotificationChannelRecord& record,
                                                     const std::optional<std::string>& secret,
                                                     const std::string& title, const std::string& body,
                                                     const TransportSettings& settings) {
  switch (record.kind) {
    case ipc::ChannelKind::System: return {};
    case ipc::ChannelKind::Telegram: return telegram_requests(record, secret, title, body, settings);
    case ipc::ChannelKind::Ntfy: return ntfy_requests(record, secret, title, body);
    case ipc::ChannelKind::Gotify: return gotify_requests(record, secret, title, body);
    case ipc::ChannelKind::Discord: return discord_requests(record, secret, title, body, settings);
    case ipc::ChannelKind::Webhook: return webhook_requests(record, secret, title, body);
  }
  return {};
}

boost::asio::awaitable<void> send_delivery_requests(std::vector<DeliveryRequest> requests,
                                                    std::optional<std::string> secret,
                                                    const TransportSettings& settings) {
  const auto client = registry_http::registry_http_client(
      {.timeout = settings.request_timeout, .connect_timeout = settings.connect_timeout, .ca_file = {}});
  for (auto& request : requests) {
    registry_http::RegistryHttpResponse response;
    try {
      auto sent = client.send(http_request_of(std::move(request)));
      response = co_await std::move(sent);
    } catch (const registry_http::RegistryHttpError& e) {
      throw NotifierError::http(without_secret(std::string("error sending request: ") + e.what(), secret));
    }
    if (response.status >= 400 && response.status <= 599) {
      const char* kind = response.status < 500 ? "client" : "server";
      throw NotifierError::http(std::string("HTTP status ") + kind + " error (" +
                                registry_http::status_text(response.status) + ")");
    }
  }
}

NotificationDispatcher::NotificationDispatcher(std::filesystem::path data_dir, std::shared_ptr<SystemNotifier> system,
                                               TransportSettings settings)
    : store_(data_dir), system_(std::move(system)), settings_(std::move(settings)) {}

NotificationTarget NotificationDispatcher::prepare(SQLite::Database& db, const std::string& channel_id) const {
  return resolve_notification_target(db, store_, channel_id);
}

boost::asio::awaitable<DeliveryOutcome> NotificationDispatcher::dispatch(NotificationTarget target, std::string title,
                                                                         std::string body) const {
  if (std::holds_alternative<SystemTarget>(target)) {
    if (!system_) co_return Skipped{"no system notifier"};
    auto shown = system_->notify(std::move(title), std::move(body));
    DeliveryOutcome outcome = co_await std::move(shown);
    co_return outcome;
  }
  auto& channel = std::get<ChannelTarget>(target);
  auto requests = build_delivery_requests(channel.record, channel.secret, title, body, settings_);
  auto sent = send_delivery_requests(std::move(requests), channel.secret, settings_);
  co_await std::move(sent);
  co_return Delivered{};
}

}  // namespace tidewharf::core::notifier
