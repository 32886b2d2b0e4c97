/*
 * Turns the token check into the router's decision: a matching header gives no response, anything
 * else the response made from the unauthorized error.
 */
#include "gui/ipc/auth.hpp"

#include "core/rpc/router_token.hpp"
#include "core/rpc/local_api_error.hpp"

namespace tidewharf::gui::ipc {

std::optional<core::rpc::HttpResponse> ipc_auth_middleware(const core::rpc::HttpRequest& head, std::string_view token) {
  if (core::rpc::bearer_token_matches(head.header("Authorization"), token)) return std::nullopt;
  return core::rpc::ipc_error_into_response(core::rpc::LocalApiError::unauthorized());
}

}  // namespace tidewharf::gui::ipc
