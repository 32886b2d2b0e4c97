#pragma once

// The proxy's only route: a request's Host header names the Local Domain,
// the container's published service is looked up on the engine anew, and
// the request is carried there; other outcomes get the fixed pages.

#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/local_domain/records.hpp"
#include "core/rpc/stream_exchange.hpp"
#include "gui/local_domain_proxy/context.hpp"

namespace tidewharf::gui::local_domain_proxy {

boost::asio::awaitable<core::rpc::StreamEnd> proxy_local_domain_request(LocalDomainProxyContext context,
                                                                        core::rpc::StreamExchange& exchange);

// The backend of a Local Domain, or why there is none.
boost::asio::awaitable<std::variant<boost::asio::ip::tcp::endpoint, std::string>> resolve_backend_address(
    const LocalDomainProxyContext& context, const core::local_domain::LocalDomain& domain);

// The name a Host header is looked up under: the header itself, and on a
// listener port other than 80 also the header without its ":<port>" when
// that port is the listener's.
std::string host_lookup_name(const std::string& host, std::uint16_t listener_port);

}  // namespace tidewharf::gui::local_domain_proxy
