#pragma once

// The stand-in's two listeners on loopback: the API over TLS (HTTP/1.1
// only, client certificates checked when given) and the plain-HTTP control
// port. They run on a thread of their own; what a request means is up to
// the handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/kube_api/api.hpp"

namespace tidewharf::testing::kube_api {

struct HttpExchange {
  std::string method;
  std::string target;  // as sent: path and query, nothing decoded
  std::string content_type;
  std::string accept;
  std::string authorization;
  std::string user_agent;
  std::string body;
  // From a client certificate the authority signed.
  std::optional<Identity> peer;
  // Which connection of the port it came on, counted from 1.
  std::uint64_t connection = 0;
  // A WebSocket upgrade offering the v4.channel.k8s.io protocol.
  bool websocket = false;
  // The Impersonate-User header, and every Impersonate-Group in order.
  std::string impersonate_user;
  std::vector<std::string> impersonate_groups;
};

using Handler = std::function<ApiResponse(const HttpExchange&)>;

struct TlsMaterial {
  std::string cert_pem;
  std::string key_pem;
  std::string client_ca_pem;
};

class Server {
 public:
  Server(TlsMaterial tls, Handler api, Handler control);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds both ports on 127.0.0.1 and starts serving.
  void start();
  void stop();
  std::uint16_t api_port() const;
  std::uint16_t control_port() const;
  // The most API requests that were being answered at one time.
  int highest_in_flight() const;
  // The CONNECT proxy: it opens tunnels to loopback addresses only and
  // records each "host:port" it was asked for.
  std::uint16_t proxy_port() const;
  std::vector<std::string> proxy_targets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing::kube_api
