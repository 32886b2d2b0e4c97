#pragma once

// What a client needs to reach one cluster, taken from one kubeconfig
// context: where the server is, how its certificate is checked, the proxy,
// and the credentials.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/k8s/api/kubeconfig.hpp"

namespace tidewharf::core::k8s::api {

struct HostPort {
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 0;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};

struct ServerAddress {
  bool tls = true;
  HostPort endpoint;
  std::string base_path;  // "" or "/prefix", never ending in "/"
};

struct ClientConfig {
  ServerAddress server;
  std::optional<std::string> ca_pem;  // none: the system's authorities
  bool insecure = false;
  std::optional<std::string> tls_server_name;
  std::optional<HostPort> proxy;  // an HTTP proxy reached with CONNECT
  std::optional<std::string> token;
  std::optional<std::filesystem::path> token_file;  // read before each request
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> cert_pem;
  std::optional<std::string> key_pem;
  std::optional<std::string> impersonate_user;
  std::vector<std::string> impersonate_groups;
  std::optional<ExecConfig> exec;
  std::string default_namespace = "default";
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds io_timeout = std::chrono::seconds(295);
};

// "https://host:port/prefix"; throws KubeconfigError on anything else.
ServerAddress parse_server_url(std::string_view url);

// An "http://host:port" proxy; throws KubeconfigError on other schemes.
HostPort parse_proxy_url(std::string_view url);

// Whether a proxy named by the environment is to be used for `host`: never
// for loopback, and not for a host that NO_PROXY (as given) names: "*", an
// exact host or address, or a domain ("example.com" and ".example.com" both
// cover its sub-domains); a ":port" on an entry is ignored.
bool environment_proxy_applies(std::string_view host, std::string_view no_proxy);

// The proxy for a cluster: its own proxy-url when set and not empty, else
// HTTPS_PROXY, else https_proxy (empty values unset), the last two only
// where environment_proxy_applies with NO_PROXY, else no_proxy.
std::optional<HostPort> cluster_proxy(const KubeCluster& cluster, std::string_view server_host);

// The configuration of one context. Throws KubeconfigError naming what is
// missing or unreadable (never a credential).
ClientConfig client_config(const Kubeconfig& config, std::string_view context);

}  // namespace tidewharf::core::k8s::api
