#include "gui/ipc/wsl_operations.hpp"

#include "core/wsl/family.hpp"
#include "core/wsl/setup_stream.hpp"
#include "gui/services/wsl_endpoint.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::ipc {

namespace asio = boost::asio;

WslOperations desktop_wsl_operations() {
  WslOperations operations;
  operations.setup_stream = [](const asio::any_io_executor& executor, state::WslRuntime runtime,
                               core::streaming::CancelReceiver cancel) {
    return core::wsl::run_wsl_setup_stream(executor, std::move(runtime), std::move(cancel));
  };
  // Without a runtime the family itself answers that it is not initialized;
  // a text that is not JSON is left to the apply to refuse, and a stop or an
  // unregistration forgets every cached connection to the engine.
  operations.calls = [](state::AppState app_state,
                        core::rpc::WslRpcRequest request) -> asio::awaitable<nlohmann::json> {
    std::optional<state::WslRuntime> runtime = co_await state::wsl_runtime_if_set(app_state);
    core::wsl::WslFamilyOptions options{.refuse_bad_config_first = false,
                                        .drop_wsl2_clients = [app_state] {
                                          return state::invalidate_wsl2_client_caches(app_state);
                                        }};
    co_return co_await core::wsl::handle_wsl_call(std::move(runtime), std::move(request), std::move(options));
  };
  operations.daemon_port = services::wsl2_daemon_port;
  operations.start_daemon = services::start_managed_wsl_daemon;
  return operations;
}

}  // namespace tidewharf::gui::ipc
