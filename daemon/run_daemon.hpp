#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>

#include "daemon/workers.hpp"

namespace spdlog {
class logger;
}  // namespace spdlog

namespace tidewharf::daemon {

inline constexpr const char* kRuntimeLogger = "tidewharf_daemon::runtime";

// The logger of the start-up's and shutdown's warnings. It has no sink: the
// daemon records its warnings nowhere (and never on standard error) unless
// a sink is added to it.
std::shared_ptr<spdlog::logger> runtime_logger();

// The daemon's body: start-up, main wait and shutdown on the awaiting
// (main) thread; spawned tasks run on `workers`. Gives the moment its stop
// began (the signal, the idle end, or the server's own end), from which
// the exit's bound is counted. Throws DaemonError when the start or the
// run fails.
boost::asio::awaitable<std::chrono::steady_clock::time_point> run_daemon(std::filesystem::path data_dir,
                                                                         DaemonPlugins plugins,
                                                                         boost::asio::any_io_executor workers);

// TIDEWHARF_APP_DATA_DIR exactly as set (an empty value included), else the
// per-user data folder (platform::user_data_dir). Throws DaemonError
// "data_dir missing" when there is none: without HOME and XDG_DATA_HOME the
// daemon refuses to start rather than pick a folder another user could own.
std::filesystem::path resolve_data_dir();

// The entry: builds the runtime, runs the daemon, writes the "Error: "
// report and gives the exit status (0, 1, or 101 for an internal fault).
int daemon_main();

}  // namespace tidewharf::daemon
