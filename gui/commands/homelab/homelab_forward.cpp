#include "gui/commands/homelab/homelab_forward.hpp"

#include <functional>
#include <optional>

#include "gui/state/daemon_access.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

asio::awaitable<std::string> post_homelab_call(const state::AppState& state, std::string method,
                                               std::string body_text) {
  // The call holds its own copies: call_daemon may make it twice, the second
  // time against a daemon found anew after the first was refused unsent.
  std::function<asio::awaitable<std::string>(const core::rpc::DaemonClient&)> call =
      [method = std::move(method), body = std::move(body_text)](const core::rpc::DaemonClient& client) {
        return core::rpc::call_daemon_rpc_body(client, method, body);
      };
  std::optional<core::error::CommandError> failed;
  try {
    co_return co_await state::call_daemon(state, call);
  } catch (const core::rpc::DaemonClientError& e) {
    failed = core::error::daemon_client_error_into_command_error(e);
  }
  throw *failed;
}

}  // namespace tidewharf::gui::commands
