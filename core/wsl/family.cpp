/*
 * Turns one engine request into an engine operation and its result into JSON. handle_wsl_call
 * visits the request variant, and the alternative's type selects the family_call overload. The
 * operation is awaited inside one try block, so core errors from the overloads are mapped in a
 * single place.
 */
#include "core/wsl/family.hpp"

#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/wsl/config.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/resources.hpp"
#include "core/wsl/unregister.hpp"
#include "json/record.hpp"

namespace tidewharf::core::wsl {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Request = rpc::WslRpcRequest;

asio::awaitable<void> drop_clients(const WslFamilyOptions& options) {
  // The hook is optional, and calling an empty std::function would throw.
  if (options.drop_wsl2_clients) co_await options.drop_wsl2_clients();
}

// Each result is named before it is written: GCC destroys a temporary that
// holds a co_await's result twice.
asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions&, Request::Status) {
  const auto status = co_await detect_wsl_engine_status(runtime);
  co_return json::to_value(status);
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions&, Request::Start) {
  (void)co_await start_wsl_daemon(runtime);
  // The answer is probed afresh after the start, so it reports what the engine shows now; the port
  // returned by the start is not used.
  const auto status = co_await detect_wsl_engine_status(runtime);
  co_return json::to_value(status);
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions& options, Request::Stop) {
  co_await stop_wsl_daemon(runtime);
  // No later request may reuse a client of the stopped engine.
  co_await drop_clients(options);
  co_return nullptr;
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions&, Request::ReadDaemonConfig) {
  const auto config = co_await read_wsl_daemon_config(runtime);
  co_return json::to_value(config);
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions& options,
                                  Request::ApplyDaemonConfig request) {
  // Refused before anything inside the distro is touched. (A plain local:
  // GCC mishandles a variable declared in the condition of a coroutine's if.)
  const std::optional<std::string> refusal =
      options.refuse_bad_config_first ? daemon_config_json_error(request.params.config) : std::nullopt;
  // This is already an RpcDispatchError, so it passes the handler's CoreApiError catch with its
  // text unchanged.
  if (refusal) throw rpc::RpcDispatchError::bad_request("invalid daemon config JSON: " + *refusal);
  // Moves the text out of the request, so the check above has to read it first.
  auto applying = apply_wsl_daemon_config(runtime, std::move(request.params.config));
  const auto applied = co_await std::move(applying);
  co_return json::to_value(applied);
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions&, Request::Resources) {
  const auto usage = co_await probe_wsl_resource_usage(runtime);
  co_return json::to_value(usage);
}

asio::awaitable<Json> family_call(const WslRuntime& runtime, const WslFamilyOptions& options, Request::Unregister) {
  co_await unregister_wsl_engine(runtime);
  // Reached only when the unregistration did not throw; after a failure the cached clients stay.
  co_await drop_clients(options);
  co_return json::to_value(ipc::WslUnregisterResult{true, true});
}

}  // namespace

asio::awaitable<Json> handle_wsl_call(std::optional<WslRuntime> runtime, Request request, WslFamilyOptions options) {
  // Comes before the request is looked at, so even an apply with broken JSON gets this text when
  // there is no runtime.
  if (!runtime) throw rpc::RpcDispatchError::other("Other error: WSL runtime is not initialized");
  try {
    // The visit only creates the coroutine; it starts at the co_await below. It refers to runtime
    // and options, which live in this frame until it ends, while the request's alternative is
    // moved into the coroutine's own parameter.
    auto operation = std::visit([&](auto r) { return family_call(*runtime, options, std::move(r)); },
                                std::move(request.value));
    Json answer = co_await std::move(operation);
    co_return answer;
  } catch (const error::CoreApiError& e) {
    throw rpc::rpc_error_from_engine_error(e);
  }
}

}  // namespace tidewharf::core::wsl
