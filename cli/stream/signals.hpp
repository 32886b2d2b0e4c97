#pragma once

// The console interrupt (Ctrl-C) of streamed and other long commands.

#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::cli::stream {

inline constexpr int kInterruptExitCode = 130;

using WarningSink = std::function<void(const std::string& line)>;

// Writes the line and a line feed to standard error.
void warn_on_stderr(const std::string& line);

// Ends when the signal arrives; while it waits the signal is delivered to
// it instead of ending the process. When the listener cannot be installed
// it writes one "warning: " line and never ends: the command then runs
// without an interrupt branch instead of being interrupted before it
// starts.
boost::asio::awaitable<void> wait_for_signal(int signal_number, WarningSink warn);

// wait_for_signal for SIGINT, warning on standard error.
boost::asio::awaitable<void> wait_for_ctrl_c();

// Runs the work against wait_for_ctrl_c; the first to finish decides. The
// interrupt drops the work where it stands (closing its connection) and
// ends with interrupted, exit code 130. The work's own error passes.
boost::asio::awaitable<void> run_interruptible(boost::asio::awaitable<void> work);

}  // namespace tidewharf::cli::stream
