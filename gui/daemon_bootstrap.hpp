#pragma once

// Finding the background daemon through its discovery file, or starting it
// and waiting until it answers, for the desktop program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/rpc/daemon_client.hpp"
#include "gui/shell/app_handle.hpp"
#include "ipc_types/discovery.hpp"

namespace tidewharf::gui {

inline constexpr const char* kDaemonDiscoveryFile = "daemon-ipc.json";
// The daemon executable among the program's resources.
inline constexpr const char* kBundledDaemon = "binaries/tidewharf-daemon-x86_64-unknown-linux-gnu";
inline constexpr std::chrono::milliseconds kDaemonPingLimit{250};
inline constexpr std::chrono::milliseconds kDaemonReadyLimit{5000};
inline constexpr std::chrono::milliseconds kDaemonProbePause{50};

class DaemonBootstrapError : public std::runtime_error {
 public:
  enum class Kind { ExecutableNotFound, Spawn, NotReady };
  DaemonBootstrapError(Kind kind, std::string text) : std::runtime_error(std::move(text)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Reads and decodes the discovery file. Throws std::system_error when it
// cannot be read, json::Error when it does not decode.
ipc::IpcDiscovery load_ipc_discovery(const std::filesystem::path& path);

// A client of the daemon the file names when it answers a ping within
// kDaemonPingLimit; none for a missing or unreadable file or a silent daemon.
boost::asio::awaitable<std::shared_ptr<const core::rpc::DaemonClient>> probe_daemon(
    const std::filesystem::path& discovery_path);

// TIDEWHARF_DAEMON_BIN when set (unchecked), else the bundled daemon when it
// exists, else "tidewharf-daemon" beside the program when it exists.
// Throws DaemonBootstrapError ExecutableNotFound.
std::filesystem::path locate_daemon_executable(const shell::AppHandle& app);

// The running daemon's client: the one the discovery file names when it
// answers, else a daemon started now, once it answers within
// kDaemonReadyLimit. Throws DaemonBootstrapError.
boost::asio::awaitable<std::shared_ptr<const core::rpc::DaemonClient>> bootstrap_daemon(
    const shell::AppHandle& app, const std::filesystem::path& data_dir);

}  // namespace tidewharf::gui
