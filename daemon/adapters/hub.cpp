/*
 * Answers Docker Hub searches, repository details and tag lists as JSON. Each dispatch builds its
 * own client, visits the request to choose the lookup, and converts the typed result with
 * reply_of. A HubError is first translated into the RPC layer's own failure record and then thrown
 * as an API error, while a result that cannot be turned into JSON becomes a serialization error.
 */
#include "daemon/adapters/hub.hpp"

#include <cstdlib>

#include "core/async/co_visit.hpp"
#include "core/hub/api.hpp"
#include "core/rpc/local_api_error.hpp"
#include "json/record.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace hub = core::hub;
namespace rpc = core::rpc;
using Json = nlohmann::json;

rpc::HubFailure hub_failure_of(const hub::HubError& e) {
  using K = hub::HubError::Kind;
  using F = rpc::HubFailure::Kind;
  // Retry delay, text and status are carried over for every kind; the switch below sets only the
  // kind, where Unreachable turns into Network.
  rpc::HubFailure failure{.retry_after_secs = e.retry_after_secs(), .text = e.text(), .status = e.status()};
  switch (e.kind()) {
    case K::NotFound: failure.kind = F::NotFound; break;
    case K::RateLimited: failure.kind = F::RateLimited; break;
    case K::Unreachable: failure.kind = F::Network; break;
    case K::ResponseInvalid: failure.kind = F::InvalidResponse; break;
    case K::InvalidInput: failure.kind = F::InvalidInput; break;
    case K::UnexpectedStatus: failure.kind = F::UnexpectedStatus; break;
  }
  return failure;
}

template <class T>
Json reply_of(const T& result) {
  try {
    return json::to_value(result);
  } catch (const nlohmann::json::exception& e) {
    throw rpc::RpcDispatchError::serialization(e.what());
  }
}

}  // namespace

hub::HubClient daemon_hub_client() {
  const char* base = std::getenv(kHubBaseUrlEnv);
  if (base != nullptr && platform::valid_utf8(base)) return hub::new_hub_client(base);
  return hub::new_hub_client();
}

asio::awaitable<Json> dispatch_hub(rpc::HubRpcRequest request) {
  const hub::HubClient client = daemon_hub_client();
  // The lambda is a coroutine that reads client through its closure, so both stay named locals
  // here and outlive the await below.
  auto run = [&client](auto& call) -> asio::awaitable<Json> {
    using T = std::decay_t<decltype(call)>;
    if constexpr (std::is_same_v<T, rpc::HubRpcRequest::Search>) {
      co_return reply_of(co_await hub::search_hub_repositories(client, std::move(call.params)));
    } else if constexpr (std::is_same_v<T, rpc::HubRpcRequest::ImageDetail>) {
      co_return reply_of(co_await hub::get_hub_repository(client, std::move(call.params)));
    } else {
      co_return reply_of(co_await hub::list_hub_tags(client, std::move(call.params)));
    }
  };
  std::optional<rpc::HubFailure> failure;
  try {
    Json reply = co_await core::async::co_visit<Json>(request.value, run);
    co_return reply;
  } catch (const hub::HubError& e) {
    failure = hub_failure_of(e);
  }
  // Reached only after the handler has filled failure, since the successful path returns inside
  // the try; other exceptions pass straight through.
  throw rpc::hub_error_to_api_error(*failure);
}

}  // namespace tidewharf::daemon::adapters
