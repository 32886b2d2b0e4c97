/*
 * Compiles the channel WebSocket for TLS streams; the Beast SSL header adds their teardown.
 */
#include <boost/beast/websocket/ssl.hpp>

#include "core/k8s/api/channel_ws_over.hpp"

namespace tidewharf::core::k8s::api {

std::unique_ptr<ChannelWs> channel_ws_over(transport::Tls& next) {
  return std::make_unique<ChannelWsOver<transport::Tls>>(next);
}

}  // namespace tidewharf::core::k8s::api
