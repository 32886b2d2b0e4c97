/*
 * Reads one persisted setting, decides whether an exit request may proceed and turns a termination
 * signal into such a request. The three functions share no state. The watcher only asks the shell
 * to exit and stops nothing itself.
 */
#include "gui/lifecycle/startup.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <utility>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/terminal_exit_dispatch.hpp"
#include "gui/lifecycle/lifecycle_log.hpp"

namespace tidewharf::gui::lifecycle {

namespace asio = boost::asio;

std::string read_spotlight_shortcut(const std::filesystem::path& persist_file) {
  std::ifstream in(persist_file, std::ios::binary);
  if (!in) return kDefaultSpotlightShortcut;
  std::ostringstream text;
  text << in.rdbuf();
  // Any fault of the file keeps the default, silently: the front-end owns it
  // and rewrites it whole.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // A failed parse yields a discarded value, which is no object, so invalid JSON leaves here too.
  if (!doc.is_object()) return kDefaultSpotlightShortcut;
  const auto persist = doc.find("persist");
  if (persist == doc.end() || !persist->is_object()) return kDefaultSpotlightShortcut;
  const auto shortcut = persist->find("spotlightShortcut");
  if (shortcut == persist->end() || !shortcut->is_string()) return kDefaultSpotlightShortcut;
  // Any string is accepted as it stands, even an empty one.
  return shortcut->get<std::string>();
}

bool allow_exit(const state::AppState& state, shell::ExitRequest& request,
                const asio::any_io_executor& runtime) {
  const std::optional<std::string> blocked = handle_exit_requested(state, request, runtime);
  if (!blocked) return true;
  lifecycle_lib_log()->error("Exit blocked by unsettled session cleanup: {}", *blocked);
  // The reason is logged in both cases, but a restart goes on regardless.
  return request.code() == shell::kRestartExitCode;
}

asio::awaitable<void> watch_shutdown_signal(std::shared_ptr<shell::AppHandle> app) {
  asio::signal_set signals(co_await asio::this_coro::executor);
  boost::system::error_code refused;
  signals.add(SIGINT, refused);
  // Both signals are needed: if either is refused, the return below destroys the set and drops the
  // other as well.
  if (!refused) signals.add(SIGTERM, refused);
  // Without the listener the program runs on; only its other exits remain.
  if (refused) co_return;
  // Completes once, so only the first signal leads to an exit request.
  co_await signals.async_wait(asio::use_awaitable);
  lifecycle_lib_log()->info("Shutdown signal received, exiting application");
  app->request_exit(0);
}

}  // namespace tidewharf::gui::lifecycle
