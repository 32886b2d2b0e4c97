#pragma once

// The stand-in's exec and port-forward sessions: a WebSocket speaking the
// channel protocol (one leading byte names the stream of each message).
// Kept apart from the HTTP server, since the WebSocket machinery alone is
// most of what compiling the stand-in costs.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "testing/kube_api/api.hpp"

namespace tidewharf::testing::kube_api {

using ChannelRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Accepts the upgrade in `request` with the channel protocol, then runs the
// exec or the port forward `spec` names until either side ends it. Only the
// API port, which is TLS, serves them.
boost::asio::awaitable<void> run_channel_session(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                                                 const ChannelRequest& request, const SessionSpec& spec);

}  // namespace tidewharf::testing::kube_api
