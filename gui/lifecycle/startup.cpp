#include "gui/lifecycle/startup.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/state/daemon_access.hpp"
#include "gui/terminal_exit_dispatch.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;

namespace {

std::shared_ptr<spdlog::logger> lib_log() { return platform::module_logger("tidewharf_lib"); }

}  // namespace

std::string read_spotlight_shortcut(const std::filesystem::path& persist_file) {
  std::ifstream in(persist_file, std::ios::binary);
  if (!in) return kDefaultSpotlightShortcut;
  std::ostringstream text;
  text << in.rdbuf();
  // Any fault of the file keeps the default, silently: the front-end owns it
  // and rewrites it whole.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return kDefaultSpotlightShortcut;
  const auto persist = doc.find("persist");
  if (persist == doc.end() || !persist->is_object()) return kDefaultSpotlightShortcut;
  const auto shortcut = persist->find("spotlightShortcut");
  if (shortcut == persist->end() || !shortcut->is_string()) return kDefaultSpotlightShortcut;
  return shortcut->get<std::string>();
}

asio::awaitable<void> start_services(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                     ipc::IpcRuntimeState& ipc) {
  const std::filesystem::path data_dir = app->app_data_dir();
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  co_await state::daemon_bootstrap_task(state, app, data_dir);
  ipc::IpcServerHandle handle = co_await ipc::start_ipc_server(app, state);
  ipc::store_ipc_server_handle(ipc, std::move(handle));
}

bool allow_exit(const state::AppState& state, shell::ExitRequest& request,
                const asio::any_io_executor& runtime) {
  const std::optional<std::string> blocked = handle_exit_requested(state, request, runtime);
  if (!blocked) return true;
  lib_log()->error("Exit blocked by unsettled session cleanup: {}", *blocked);
  return request.code() == shell::kRestartExitCode;
}

asio::awaitable<void> shutdown_services(ipc::IpcRuntimeState& ipc, state::AppState state) {
  (void)state;
  std::optional<ipc::IpcServerHandle> handle = ipc::take_ipc_server_handle(ipc);
  if (!handle) co_return;
  try {
    co_await ipc::stop_ipc_server(std::move(*handle));
  } catch (const std::exception& e) {
    lib_log()->warn("Failed to shutdown IPC server cleanly: {}", e.what());
  }
}

asio::awaitable<void> watch_shutdown_signal(std::shared_ptr<shell::AppHandle> app) {
  asio::signal_set signals(co_await asio::this_coro::executor, SIGINT, SIGTERM);
  co_await signals.async_wait(asio::use_awaitable);
  lib_log()->info("Shutdown signal received, exiting application");
  app->request_exit(0);
}

}  // namespace tidewharf::gui::lifecycle
