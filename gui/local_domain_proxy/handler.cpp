#include "gui/local_domain_proxy/handler.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>

#include "core/async/failure_of.hpp"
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
using namespace asio::experimental::awaitable_operators;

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

namespace {

// The exchange from its head on: the look-up of its Local Domain and its
// container, and the request carried to the backend and its answer back.
asio::awaitable<void> carry_request(const LocalDomainProxyContext& context, StreamExchange& exchange, BackendLink& link,
                                    StreamEnd& end) {
  const std::optional<std::string> host = single_host(exchange);
  if (!host || !host_bytes_allowed(*host)) {
    end = co_await answer_page(exchange, 404, kNotFoundPage);
    co_return;
  }
  auto looking = context.registry->lookup(*host);
  std::optional<core::local_domain::LocalDomain> domain = co_await std::move(looking);
  if (!domain && context.listener_ports[0] != 80) {
    const std::string bare = host_lookup_name(*host, context.listener_ports[0]);
    if (bare != *host) {
      auto again = context.registry->lookup(bare);
      domain = co_await std::move(again);
    }
  }
  if (!domain) {
    end = co_await answer_page(exchange, 404, kNotFoundPage);
    co_return;
  }

  auto resolving = resolve_backend_address(context, *domain);
  auto backend = co_await std::move(resolving);
  if (auto* failure = std::get_if<std::string>(&backend)) {
    link.warn("Local Domain target unavailable: ", *failure);
    end = co_await answer_page(exchange, 502, kServiceUnavailablePage);
    co_return;
  }
  const tcp::endpoint endpoint = std::get<tcp::endpoint>(backend);
  if (endpoint.port() == context.listener_ports[0] || endpoint.port() == context.listener_ports[1]) {
    end = co_await answer_page(exchange, 502, kServiceUnavailablePage);
    co_return;
  }
  auto forwarding = forward_to_backend(exchange, endpoint, context.connections, link, context.budget);
  ForwardOutcome outcome = co_await std::move(forwarding);
  if (outcome.error) {
    link.warn("Local Domain proxy request failed: ", *outcome.error);
    end = co_await answer_page(exchange, 502, kServiceUnavailablePage);
    co_return;
  }
  end = outcome.end;
}

// Finishes once the client's connection has failed, having closed the
// backend's connection; or when cancelled (the exchange ended first).
asio::awaitable<void> end_at_departure(tcp::socket& client, BackendLink& link) {
  auto failing = until_client_connection_fails(client);
  co_await std::move(failing);
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return;
  link.client_departed();
}

}  // namespace

asio::awaitable<StreamEnd> proxy_local_domain_request(LocalDomainProxyContext context, StreamExchange& exchange) {
  // A client that reset its connection while its request waited in the
  // listener's queue is gone: no inspect, no backend connection for it.
  if (client_connection_failed(exchange.socket)) co_return StreamEnd::Close;
  // From its head's arrival to its end the exchange races its client's
  // departure, in every phase at once (the look-up on the engine, the
  // backend's connect, the head and body on their way, the answer awaited
  // or copied): once the client's connection fails the wait under way is
  // cancelled, every later one ends at once, and the backend's connection
  // is closed. An exchange that is only slow is never cut.
  BackendLink link;
  StreamEnd end = StreamEnd::Close;
  std::exception_ptr failure;
  // What the carrying throws is kept for after the race: a branch that
  // throws would leave the race waiting for the client's departure.
  auto carrying = core::async::keep_failure(carry_request(context, exchange, link, end), failure);
  auto departing = end_at_departure(exchange.socket, link);
  co_await (std::move(carrying) || std::move(departing));
  // The body task uses the exchange: it has ended before this returns.
  auto finishing = link.finish(exchange);
  co_await std::move(finishing);
  // The cancellation that ended the carrying at its client's departure is
  // no failure; anything else is.
  if (failure && !(link.client_gone() && core::async::is_cancellation(failure))) std::rethrow_exception(failure);
  if (link.client_gone()) co_return StreamEnd::Close;
  if (end == StreamEnd::TakenOver) co_return take_over_upgraded(exchange, link, context.connections);
  co_return end;
}

}  // namespace tidewharf::gui::local_domain_proxy
