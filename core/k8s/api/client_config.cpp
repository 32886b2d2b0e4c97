/*
 * Builds the settings for reaching a cluster from a parsed kubeconfig. client_config finds the
 * context, then the cluster and user it names, and stops with KubeconfigError at the first thing
 * wrong. The server address is parsed before the proxy is chosen, because the host decides whether
 * an environment proxy applies. Server and proxy addresses share one host and port parser, and
 * certificates and keys go through data_or_file, which takes inline data ahead of a file.
 */
#include "core/k8s/api/client_config.hpp"

#include <boost/asio/ip/address.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base64.hpp"

namespace tidewharf::core::k8s::api {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for most negative values, so each char goes through unsigned char.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "host[:port]" or "[v6][:port]".
HostPort host_port(std::string_view authority, std::uint16_t default_port, std::string_view what) {
  HostPort out{"", default_port};
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) throw KubeconfigError(std::string(what) + ": bad IPv6 address");
    // For [::1]:6443 the bracket closes at index 4, so the host is ::1 and the rest, :6443, gives
    // the port.
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw KubeconfigError(std::string(what) + ": bad address");
      port = rest.substr(1);
    }
  } else {
    auto colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) throw KubeconfigError(std::string(what) + ": no host");
  // The second test catches a colon with nothing behind it; from_chars then fails on the empty
  // text instead of the default port being used.
  if (!port.empty() || authority.ends_with(':')) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      throw KubeconfigError(std::string(what) + ": bad port");
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

std::string read_file(const std::filesystem::path& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw KubeconfigError("failed to read " + std::string(what) + " " + path.string() + ": " +
                          std::generic_category().message(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> data_or_file(const std::optional<std::string>& data,
                                        const std::optional<std::filesystem::path>& file, std::string_view what) {
  // Empty data counts as absent and falls through to the file; data that is present but does not
  // decode is an error, not a reason to try the file.
  if (data && !data->empty()) {
    std::string why;
    auto decoded = platform::decode_base64(*data, &why);
    if (!decoded) throw KubeconfigError(std::string(what) + " data is not base64: " + why);
    return decoded;
  }
  if (file) return read_file(*file, what);
  return std::nullopt;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool is_loopback(std::string_view host) {
  std::string name = lower(host);
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  // No name is looked up: text that is not an address leaves an error and counts as not loopback.
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(name, ec);
  return !ec && address.is_loopback();
}

}  // namespace

ServerAddress parse_server_url(std::string_view url) {
  ServerAddress out;
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    out.tls = false;
    rest = url.substr(7);
  } else {
    throw KubeconfigError("server address must start with https:// or http://");
  }
  auto slash = rest.find_first_of("/?#");
  out.endpoint = host_port(rest.substr(0, slash), out.tls ? 443 : 80, "server address");
  if (slash != std::string_view::npos) {
    if (rest[slash] != '/') throw KubeconfigError("server address has a query or fragment");
    // For h:6443/k8s/ the path starts as /k8s/ and ends as /k8s; a lone slash becomes empty.
    out.base_path = std::string(rest.substr(slash));
    while (out.base_path.ends_with('/')) out.base_path.pop_back();
  }
  return out;
}

HostPort parse_proxy_url(std::string_view url) {
  if (!url.starts_with("http://")) throw KubeconfigError("proxy address must start with http://");
  std::string_view rest = url.substr(7);
  rest = rest.substr(0, rest.find('/'));
  // Refused here, since the login would otherwise end up in the host name.
  if (rest.find('@') != std::string_view::npos) throw KubeconfigError("proxy address with a login is not supported");
  return host_port(rest, 80, "proxy address");
}

bool environment_proxy_applies(std::string_view host, std::string_view no_proxy) {
  if (is_loopback(host)) return false;
  std::string name = lower(host);
  while (!no_proxy.empty()) {
    auto comma = no_proxy.find(',');
    std::string entry = lower(no_proxy.substr(0, comma));
    no_proxy = comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
    auto first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    if (entry == "*") return false;
    // Brackets are taken off along with a port behind them. Without brackets only a single colon
    // marks a port, so node:8080 becomes node while a bare IPv6 address, with two or more colons,
    // stays whole.
    if (entry.starts_with('[')) {
      entry = entry.substr(1, entry.find(']') - 1);
    } else if (auto colon = entry.find(':'); colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos) {
      entry = entry.substr(0, colon);
    }
    if (entry.starts_with('.')) entry.erase(0, 1);
    // An entry of just a dot is empty by now and would match a host name ending in a dot.
    if (entry.empty()) continue;
    if (name == entry) return false;
    // The dot before the suffix is required: with example.com, api.example.com has one at 15 - 11
    // - 1 = 3 and matches, while badexample.com has a d at 2 and does not.
    if (name.size() > entry.size() && name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.') return false;
  }
  return true;
}

std::optional<HostPort> cluster_proxy(const KubeCluster& cluster, std::string_view server_host) {
  // A proxy the kubeconfig names for this cluster is meant for it, loopback
  // or not; the environment's proxies are meant for the outside world.
  if (cluster.proxy_url && !cluster.proxy_url->empty()) return parse_proxy_url(*cluster.proxy_url);
  auto proxy = env_text("HTTPS_PROXY");
  if (!proxy) proxy = env_text("https_proxy");
  if (!proxy) return std::nullopt;
  auto no_proxy = env_text("NO_PROXY");
  if (!no_proxy) no_proxy = env_text("no_proxy");
  // Checked before parsing, so a malformed proxy value raises no error for a host that is exempt.
  if (!environment_proxy_applies(server_host, no_proxy.value_or(""))) return std::nullopt;
  return parse_proxy_url(*proxy);
}

ClientConfig client_config(const Kubeconfig& config, std::string_view context_name) {
  const KubeContext* context = find_named(config.contexts, context_name);
  if (!context) throw KubeconfigError("context \"" + std::string(context_name) + "\" not found");
  const KubeCluster* cluster = find_named(config.clusters, context->cluster);
  if (!cluster) throw KubeconfigError("cluster \"" + context->cluster + "\" not found");
  const KubeUser* user = find_named(config.users, context->user);
  // Used for a context that names no user, which gives a client without credentials; static, so
  // the pointer to it stays valid.
  static const KubeUser kNoUser;
  if (!user) {
    if (!context->user.empty()) throw KubeconfigError("user \"" + context->user + "\" not found");
    user = &kNoUser;
  }
  if (user->auth_provider) throw KubeconfigError("auth-provider logins are not supported");
  ClientConfig out;
  out.server = parse_server_url(cluster->server);
  out.insecure = cluster->insecure;
  // With checking off the authority is not even read, so an unreadable file is no error then.
  if (!out.insecure) out.ca_pem = data_or_file(cluster->ca_data, cluster->ca_file, "certificate authority");
  out.tls_server_name = cluster->tls_server_name;
  out.proxy = cluster_proxy(*cluster, out.server.endpoint.host);
  // A non-empty token wins and the file is then left out, so at most one of the two is set.
  if (user->token && !user->token->empty()) {
    out.token = user->token;
  } else if (user->token_file) {
    out.token_file = user->token_file;
  }
  out.username = user->username;
  out.password = user->password;
  out.cert_pem = data_or_file(user->cert_data, user->cert_file, "client certificate");
  out.key_pem = data_or_file(user->key_data, user->key_file, "client key");
  // Both or neither: one half alone cannot be used for TLS client authentication.
  if (out.cert_pem.has_value() != out.key_pem.has_value())
    throw KubeconfigError("a client certificate needs both the certificate and its key");
  out.impersonate_user = user->as;
  out.impersonate_groups = user->as_groups;
  out.exec = user->exec;
  if (context->ns && !context->ns->empty()) out.default_namespace = *context->ns;
  return out;
}

}  // namespace tidewharf::core::k8s::api
