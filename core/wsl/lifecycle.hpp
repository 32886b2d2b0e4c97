#pragma once

// Bringing the managed engine up, bouncing it and bringing it down, with the
// daemon record, the state file and the health monitor kept in step.
//
// Every launch first kills whatever engine runs in the distro, so launches
// never overlap: a start or restart that must launch holds the runtime's
// launch lock across its job, and a start looks at the engine's health again
// once it has the lock (the start it waited for may have brought it up).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

// A port the system hands out on 127.0.0.1 now. Throws CoreApiError Io.
std::uint16_t free_loopback_port();

// The words inside the distro within 10 s: standard output when they exited
// 0, the empty text otherwise. Throws the runner's errors.
boost::asio::awaitable<std::string> run_in_wsl_distro_checked(const WslRuntime& runtime,
                                                              std::vector<std::string> words);

// The launch script: containerd, dockerd and a relay of the engine socket
// to 127.0.0.1 at the port, then a shell that stays as "sleep infinity".
std::string wsl_engine_launch_script(std::uint16_t port);

// The start sequence inside the distro with its three waits; returns the port.
boost::asio::awaitable<std::uint16_t> launch_engine_in_distro(const WslRuntime& runtime, std::uint16_t port);
// Ends the four engine processes and removes their socket, pid file and logs.
boost::asio::awaitable<void> stop_engine_in_distro(const WslRuntime& runtime);

// The relay port of a healthy engine, starting one when needed. Throws
// CoreApiError (a refused transition, the sequence's failures, state-file I/O).
boost::asio::awaitable<std::uint16_t> start_wsl_daemon(const WslRuntime& runtime);
// Stop and launch again on the known port. Throws "Docker daemon is not
// running" when no port is known.
boost::asio::awaitable<void> restart_wsl_daemon(const WslRuntime& runtime);
boost::asio::awaitable<void> stop_wsl_daemon(const WslRuntime& runtime);

// At a process's start: adopts the engine an earlier run recorded as
// running (its port, running, a fresh health monitor), and removes a state
// file that records anything else. The adopted port, if any. Throws
// CoreApiError when the file cannot be read or removed.
boost::asio::awaitable<std::optional<std::uint16_t>> recover_wsl_engine(const WslRuntime& runtime);

}  // namespace tidewharf::core::wsl
