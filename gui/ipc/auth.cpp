#include "gui/ipc/auth.hpp"

#include "core/rpc/router_token.hpp"
#include "core/rpc/local_api_error.hpp"

namespace tidewharf::gui::ipc {

boost::asio::awaitable<core::rpc::HttpResponse> ipc_auth_middleware(const core::rpc::HttpRequest& request,
                                                                    std::string_view token, const RouteRest& rest) {
  if (!core::rpc::bearer_token_matches(request.header("Authorization"), token)) {
    co_return core::rpc::ipc_error_into_response(core::rpc::LocalApiError::unauthorized());
  }
  co_return co_await rest(request);
}

}  // namespace tidewharf::gui::ipc
