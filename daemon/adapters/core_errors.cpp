/*
 * Awaits an operation inside a try block, so that a CoreApiError it throws leaves as an RPC error,
 * while other exceptions pass through unchanged.
 */
#include "daemon/adapters/core_errors.hpp"

#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::daemon::adapters {

boost::asio::awaitable<nlohmann::json> with_core_errors_mapped(boost::asio::awaitable<nlohmann::json> operation) {
  try {
    nlohmann::json value = co_await std::move(operation);
    co_return value;
  } catch (const core::error::CoreApiError& e) {
    throw core::rpc::rpc_error_from_engine_error(e);
  }
}

}  // namespace tidewharf::daemon::adapters
