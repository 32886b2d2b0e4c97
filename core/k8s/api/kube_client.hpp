#pragma once

// The Kubernetes API client: HTTPS (TLS 1.2 or later, the server's name or
// address checked) or plain HTTP to one cluster, directly or through an HTTP
// CONNECT proxy, with the context's credentials. Cheap to copy: copies share
// the settings, the credential of an exec plugin and a pool of at most eight
// kept-alive connections, which close when the last copy goes. A request
// whose coroutine is dropped closes its connection with it.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/k8s/api/client_config.hpp"

namespace tidewharf::core::k8s::api {

namespace transport {
struct Connection;
}

// What a protocol switch (the WebSocket channel sessions) needs: a fresh
// connection of its own (TLS, proxy tunnel done), the Host value, and the
// headers every request of the client carries (credentials, impersonation).
struct UpgradeStart {
  UpgradeStart();
  UpgradeStart(UpgradeStart&&) noexcept;
  UpgradeStart& operator=(UpgradeStart&&) noexcept;
  ~UpgradeStart();
  std::unique_ptr<transport::Connection> connection;
  std::string host;
  std::string target;  // the base path of the server before the request's own
  std::vector<std::pair<std::string, std::string>> headers;
};

struct KubeRequest {
  std::string method = "GET";
  std::string target;  // path and query, built with request_path.hpp
  std::optional<std::string> body;
  std::string content_type = "application/json";
  std::string accept = "application/json";
  // How long one read of the body may wait: none for the client's own
  // time-out, kNoReadTimeout for a stream that may stay quiet (a follow).
  std::optional<std::chrono::milliseconds> read_timeout;
};

inline constexpr std::chrono::milliseconds kNoReadTimeout{0};

struct KubeResponse {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

class KubeBodyStream;

class KubeClient {
 public:
  // Builds the client; an exec plugin runs here the first time, so a
  // failing plugin fails this. Throws KubeError (Auth for the plugin) or
  // KubeconfigError for settings that cannot be used (certificates that do
  // not load).
  static boost::asio::awaitable<KubeClient> connect(ClientConfig config);

  const ClientConfig& config() const;

  // One exchange, whatever its status. Throws KubeError for transport
  // failures and time-outs. A 401 with an exec plugin's credential reruns
  // the plugin once and sends the request again.
  boost::asio::awaitable<KubeResponse> send(KubeRequest request);

  // An exchange whose error status throws KubeError::api; the body of a
  // success is returned as sent.
  boost::asio::awaitable<std::string> text(KubeRequest request);

  // The same with the body read as JSON (KubeError Decode when it is not;
  // the error names the position, never the body).
  boost::asio::awaitable<nlohmann::json> json(KubeRequest request);

  // Sends the request and returns once the head has arrived, the body left
  // to be read piece by piece (chunked watch and follow streams). An error
  // status throws KubeError::api with its body read.
  boost::asio::awaitable<KubeBodyStream> stream(KubeRequest request);

  // A new connection for a protocol switch to `target` (path and query,
  // as KubeRequest's); never one of the kept-alive pool.
  boost::asio::awaitable<UpgradeStart> open_upgrade(std::string target) const;

  struct State;

 private:
  explicit KubeClient(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// The body of a response opened by KubeClient::stream. Move-only; dropping
// it closes the connection.
class KubeBodyStream {
 public:
  struct Reader;
  explicit KubeBodyStream(std::unique_ptr<Reader> reader);
  KubeBodyStream(KubeBodyStream&&) noexcept;
  KubeBodyStream& operator=(KubeBodyStream&&) noexcept;
  ~KubeBodyStream();

  // The next piece of the body, or nullopt once it has ended. Throws
  // KubeError when the connection breaks or a read stalls past the time-out.
  boost::asio::awaitable<std::optional<std::string>> next();

 private:
  std::unique_ptr<Reader> reader_;
};

// A response body read as JSON, failing with KubeError Decode.
nlohmann::json decode_json(std::string_view body);

}  // namespace tidewharf::core::k8s::api
