/*
 * Carries a call from its method to the arm that runs it and brings the arm's value back as an
 * outcome. The entry by name looks up the descriptor, parses the body text and hands both to the
 * typed entry, which finds the arm and awaits it. Arms that need a host come back here to have the
 * binding applied and the host resolved. A method that cannot be served is an outcome, while a bad
 * body or a failed operation is thrown as RpcDispatchError.
 */
#include "core/rpc/dispatch.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/error/core_api_error.hpp"
#include "core/rpc/catalogue.hpp"
#include "core/rpc/dispatch_arms.hpp"
#include "core/rpc/request_rules.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::rpc {

boost::asio::awaitable<std::optional<HostTarget>> run_host_bound_call(BackendExecutionContext& context,
                                                                      const RpcDescriptor& descriptor,
                                                                      std::optional<std::string> host) {
  std::optional<std::string> bound = apply_host_binding(descriptor, host);
  // No host is not yet a failure: an operation that needs one refuses later, in required_target.
  if (!bound) co_return std::nullopt;
  HostTarget target = co_await context.resolve_host(std::move(*bound));
  co_return std::optional<HostTarget>(std::move(target));
}

bool has_dispatch_arm(RpcMethod method) { return dispatch_arm(method) != nullptr; }

boost::asio::awaitable<RpcDispatchOutcome> dispatch_backend_rpc(std::shared_ptr<BackendExecutionContext> context,
                                                                RpcDescriptor descriptor, RpcMethod method,
                                                                std::optional<std::string> host,
                                                                nlohmann::json body) {
  if (descriptor.streaming || method == RpcMethod::open_terminal_session || method == RpcMethod::fleet_round) {
    co_return RpcDispatchOutcome::not_implemented();
  }
  const DispatchArm arm = dispatch_arm(method);
  if (!arm) co_return RpcDispatchOutcome::not_implemented();
  // The call refers to this coroutine's own parameters, which stay in its frame until the awaited
  // arm has finished; only the host is moved in.
  DispatchCall call{*context, descriptor, method, std::move(host), body};
  try {
    json::ValueOrText value = co_await arm(call);
    co_return RpcDispatchOutcome::answer(std::move(value));
  } catch (const error::CoreApiError& e) {
    // A context should map its core errors itself; one that slips through
    // still reaches the caller by its kind.
    throw rpc_error_from_engine_error(e);
  } catch (const nlohmann::json::exception& e) {
    // A result that could not become JSON.
    throw RpcDispatchError::serialization(e.what());
  }
}

boost::asio::awaitable<RpcDispatchOutcome> dispatch_named_rpc(std::shared_ptr<BackendExecutionContext> context,
                                                              std::string_view name,
                                                              std::optional<std::string> host,
                                                              std::string_view body) {
  std::optional<RpcDescriptor> descriptor = take_rpc_descriptor(name);
  if (!descriptor) co_return RpcDispatchOutcome::not_found();
  // Decided before the body is parsed, so a streamed method answers NotImplemented even when its
  // body is malformed JSON.
  if (descriptor->streaming || !has_dispatch_arm(descriptor->method)) co_return RpcDispatchOutcome::not_implemented();
  nlohmann::json value;
  try {
    value = json::parse(body);
  } catch (const json::Error& e) {
    throw RpcDispatchError::bad_request(std::string("invalid request body: ") + e.what());
  }
  auto pending =
      dispatch_backend_rpc(std::move(context), *descriptor, descriptor->method, std::move(host), std::move(value));
  RpcDispatchOutcome outcome = co_await std::move(pending);
  co_return outcome;
}

}  // namespace tidewharf::core::rpc
