#pragma once

// The seven unary methods of the managed WSL2 engine as one operation, for
// every program that answers them. The programs differ only in what the
// options say.

#include <functional>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/requests/engine_free.hpp"
#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

struct WslFamilyOptions {
  // True: an apply's text that is not JSON is refused first, as the bad
  // request "invalid daemon config JSON: …". False: the apply refuses it
  // ("invalid param: daemon config must be valid JSON: …").
  bool refuse_bad_config_first = false;
  // Drops the program's cached engine clients of the WSL2 engine; run after
  // a stop and after an unregistration.
  std::function<boost::asio::awaitable<void>()> drop_wsl2_clients;
};

// The method's JSON answer. Throws rpc::RpcDispatchError: the core errors
// mapped (an invalid parameter a bad request, the rest core errors), and
// Other "Other error: WSL runtime is not initialized" without a runtime.
boost::asio::awaitable<nlohmann::json> handle_wsl_call(std::optional<WslRuntime> runtime, rpc::WslRpcRequest request,
                                                       WslFamilyOptions options);

}  // namespace tidewharf::core::wsl
