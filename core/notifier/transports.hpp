#pragma once

// Delivering one message to one target: the system channel through the
// desktop program's relay, every other channel as a few HTTP POSTs to its
// service, built from the stored redacted URL and the channel's secret.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/notifier/channels.hpp"
#include "core/notifier/channel_url.hpp"
#include "core/notifier/transport_settings.hpp"

namespace tidewharf::core::notifier {

struct Delivered {
  friend bool operator==(const Delivered&, const Delivered&) = default;
};
struct Skipped {
  std::string reason;
  friend bool operator==(const Skipped&, const Skipped&) = default;
};
struct Failed {
  std::string reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using DeliveryOutcome = std::variant<Delivered, Skipped, Failed>;

struct FormBody {
  std::vector<std::pair<std::string, std::string>> pairs;
};
struct TextBody {
  std::string text;
};

// One POST.
struct DeliveryRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::pair<std::string, std::optional<std::string>>> basic_auth;
  std::variant<nlohmann::json, TextBody, FormBody> body;
};

// The text with every occurrence of the secret replaced by the placeholder,
// for error texts that may quote a service's address or login.
std::string without_secret(std::string text, const std::optional<std::string>& secret);

std::string compose_message_text(const std::string& title, const std::string& body);
// The http(s) URL of an ntfy, Gotify or webhook service. Throws NotifierError.
std::string channel_service_url(const ChannelUrl& url, bool include_credentials);
// Throws NotifierError.
std::vector<DeliveryRequest> build_delivery_requests(const ipc::NotificationChannelRecord& record,
                                                     const std::optional<std::string>& secret,
                                                     const std::string& title, const std::string& body,
                                                     const TransportSettings& settings = {});

// Sends the requests in order; the first that cannot be sent or answers
// 400..599 ends with NotifierError Http, whose text names neither the URL
// nor the secret.
boost::asio::awaitable<void> send_delivery_requests(std::vector<DeliveryRequest> requests,
                                                    std::optional<std::string> secret,
                                                    const TransportSettings& settings);

// The desktop notification of the system channel.
class SystemNotifier {
 public:
  virtual ~SystemNotifier() = default;
  virtual boost::asio::awaitable<DeliveryOutcome> notify(std::string title, std::string body) = 0;
};

// The one object through which the alert engine and the test method reach
// the channels.
class NotificationDispatcher {
 public:
  NotificationDispatcher(std::filesystem::path data_dir, std::shared_ptr<SystemNotifier> system,
                         TransportSettings settings = {});

  // On the database worker. Throws NotifierError.
  NotificationTarget prepare(SQLite::Database& db, const std::string& channel_id) const;
  // Throws NotifierError.
  boost::asio::awaitable<DeliveryOutcome> dispatch(NotificationTarget target, std::string title,
                                                   std::string body) const;

  const NotificationSecretStore& secret_store() const { return store_; }
  const TransportSettings& settings() const { return settings_; }

 private:
  NotificationSecretStore store_;
  std::shared_ptr<SystemNotifier> system_;
  TransportSettings settings_;
};

}  // namespace tidewharf::core::notifier
