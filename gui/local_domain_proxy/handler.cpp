#include "gui/local_domain_proxy/handler.hpp"

#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>

#include "core/local_domain/container_service.hpp"
#include "gui/local_domain_proxy/client_departure.hpp"
#include "gui/local_domain_proxy/forward.hpp"
#include "gui/local_domain_proxy/pages.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::local_domain_proxy {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using core::rpc::StreamEnd;
using core::rpc::StreamExchange;

bool host_bytes_allowed(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// The one Host header, or none when it is missing or given twice.
std::optional<std::string> single_host(const StreamExchange& exchange) {
  std::optional<std::string> host;
  for (const auto& h : exchange.head.headers) {
    if (!boost::beast::iequals(h.name, "Host")) continue;
    if (host) return std::nullopt;
    host = h.value;
  }
  return host;
}

asio::awaitable<StreamEnd> answer_page(StreamExchange& exchange, unsigned status, std::string_view page) {
  const char* reason = status == 404 ? "Not Found" : "Bad Gateway";
  const bool keep = exchange.keep_alive && exchange.body_done();
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " +
                    std::string(kPageContentType) + "\r\nContent-Length: " + std::to_string(page.size()) + "\r\n" +
                    (keep ? "" : "Connection: close\r\n") + "\r\n";
  if (exchange.head.method != "HEAD") out.append(page);
  auto written = asio::async_write(exchange.socket, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(written);
  co_return !ec && keep ? StreamEnd::KeepAlive : StreamEnd::Close;
}

void proxy_log_warn(const char* prefix, const std::string& text) {
  platform::module_logger("tidewharf_lib::local_domain_proxy")->warn("{}{}", prefix, text);
}

}  // namespace

std::string host_lookup_name(const std::string& host, std::uint16_t listener_port) {
  if (listener_port == 80) return host;
  const std::string suffix = ":" + std::to_string(listener_port);
  if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return host.substr(0, host.size() - suffix.size());
  }
  return host;
}

asio::awaitable<std::variant<tcp::endpoint, std::string>> resolve_backend_address(
    const LocalDomainProxyContext& context, const core::local_domain::LocalDomain& domain) {
  using Result = std::variant<tcp::endpoint, std::string>;
  const auto* ready = std::get_if<core::local_domain::Ready>(&domain.target);
  if (ready == nullptr) co_return Result("Local Domain target needs reselection");
  std::optional<ProxyTargetSource> source;
  {
    auto guard = co_await context.target_source->mutex.lock_shared();
    source = context.target_source->value;
  }
  if (!source) co_return Result("local Docker connection is unavailable");
  if (domain.host_id != source->host_id) co_return Result("Local Domain target belongs to a different Host or Engine");
  auto inspecting = source->inspector->inspect_container(domain.container_name, ready->container_port);
  InspectResult inspected = co_await std::move(inspecting);
  if (auto* failure = std::get_if<std::string>(&inspected)) co_return Result(std::move(*failure));
  auto service =
      core::local_domain::resolve_container_service(std::get<nlohmann::json>(inspected), ready->container_port, "tcp");
  if (auto* error = std::get_if<core::local_domain::ContainerServiceError>(&service)) {
    co_return Result(std::string(core::local_domain::container_service_error_message(*error)));
  }
  const auto& address = std::get<core::local_domain::ServiceAddress>(service);
  co_return Result(tcp::endpoint(address.address, address.port));
}

asio::awaitable<StreamEnd> proxy_local_domain_request(LocalDomainProxyContext context, StreamExchange& exchange) {
  // A client that reset its connection while its request waited in the
  // listener's queue is gone: no inspect, no backend connection for it.
  if (client_connection_failed(exchange.socket)) co_return StreamEnd::Close;
  const std::optional<std::string> host = single_host(exchange);
  if (!host || !host_bytes_allowed(*host)) co_return co_await answer_page(exchange, 404, kNotFoundPage);
  auto looking = context.registry->lookup(*host);
  std::optional<core::local_domain::LocalDomain> domain = co_await std::move(looking);
  if (!domain && context.listener_ports[0] != 80) {
    const std::string bare = host_lookup_name(*host, context.listener_ports[0]);
    if (bare != *host) {
      auto again = context.registry->lookup(bare);
      domain = co_await std::move(again);
    }
  }
  if (!domain) co_return co_await answer_page(exchange, 404, kNotFoundPage);

  auto resolving = resolve_backend_address(context, *domain);
  auto backend = co_await std::move(resolving);
  if (auto* failure = std::get_if<std::string>(&backend)) {
    proxy_log_warn("Local Domain target unavailable: ", *failure);
    co_return co_await answer_page(exchange, 502, kServiceUnavailablePage);
  }
  const tcp::endpoint endpoint = std::get<tcp::endpoint>(backend);
  if (endpoint.port() == context.listener_ports[0] || endpoint.port() == context.listener_ports[1]) {
    co_return co_await answer_page(exchange, 502, kServiceUnavailablePage);
  }
  auto forwarding = forward_to_backend(exchange, endpoint, context.connections, context.budget);
  ForwardOutcome outcome = co_await std::move(forwarding);
  if (outcome.error) {
    proxy_log_warn("Local Domain proxy request failed: ", *outcome.error);
    co_return co_await answer_page(exchange, 502, kServiceUnavailablePage);
  }
  co_return outcome.end;
}

}  // namespace tidewharf::gui::local_domain_proxy
