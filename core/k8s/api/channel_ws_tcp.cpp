/*
 * Compiles the channel WebSocket for plain TCP streams and returns it behind the interface.
 */
#include "core/k8s/api/channel_ws_over.hpp"

namespace tidewharf::core::k8s::api {

std::unique_ptr<ChannelWs> channel_ws_over(boost::beast::tcp_stream& next) {
  return std::make_unique<ChannelWsOver<boost::beast::tcp_stream>>(next);
}

}  // namespace tidewharf::core::k8s::api
