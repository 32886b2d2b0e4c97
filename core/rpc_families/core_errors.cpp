/*
 * Gives both answer types one shared coroutine that awaits a core operation and rethrows its
 * CoreApiError in the form callers of the dispatch functions handle.
 */
#include "core/rpc_families/core_errors.hpp"

#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc_families {

namespace {

template <class Answer>
boost::asio::awaitable<Answer> mapped(boost::asio::awaitable<Answer> operation) {
  // The await has to sit inside the try, since a coroutine's exception surfaces when it is
  // awaited.
  try {
    Answer value = co_await std::move(operation);
    co_return value;
  } catch (const core::error::CoreApiError& e) {
    throw core::rpc::rpc_error_from_engine_error(e);
  }
}

}  // namespace

boost::asio::awaitable<nlohmann::json> with_core_errors_mapped(boost::asio::awaitable<nlohmann::json> operation) {
  return mapped(std::move(operation));
}

boost::asio::awaitable<json::ValueOrText> with_core_errors_mapped(boost::asio::awaitable<json::ValueOrText> operation) {
  return mapped(std::move(operation));
}

}  // namespace tidewharf::core::rpc_families
