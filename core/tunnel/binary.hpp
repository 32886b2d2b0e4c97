#pragma once

// The tunnel executable in the tool folder: where it is, which version it
// is, and making sure it is there before a tunnel starts.

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/managed_binary/installer.hpp"
#include "ipc_types/tunnel_calls.hpp"

namespace tidewharf::core::tunnel {

inline constexpr const char* kCloudflaredExecutable = "cloudflared";

// What locating or installing the executable needs; the installer may be
// null (then nothing can be installed).
struct CloudflaredBinaryContext {
  std::filesystem::path bin_dir;
  std::shared_ptr<managed_binary::ManagedBinaryInstaller> installer;
};

std::filesystem::path cloudflared_path(const std::filesystem::path& bin_dir);

// The release file of the platform this program was built for.
std::string current_cloudflared_asset_name();

managed_binary::ManagedBinarySpec cloudflared_binary_spec(const CloudflaredBinaryContext& context);

// Runs `executable --version` and reads the first non-blank line of its
// standard output, else of its standard error. Throws CoreApiError: Io when
// it cannot run, Other "cloudflared --version exited with exit code: N",
// Other "cloudflared --version returned no output".
boost::asio::awaitable<std::string> cloudflared_version(std::filesystem::path executable);

// Present, its path, and its version (the install record's, else a version
// run's; none when neither says). Never fails.
boost::asio::awaitable<ipc::TunnelStatusResult> cloudflared_status(CloudflaredBinaryContext context);

// The executable's path and version, installing it first when it is
// missing; `progress` hears each install step. Without an installer a
// missing executable is NotFound "cloudflared binary". Throws CoreApiError.
boost::asio::awaitable<ipc::TunnelInstallCompleted> ensure_cloudflared(
    CloudflaredBinaryContext context, std::function<void(const ipc::TunnelInstallProgress&)> progress);

}  // namespace tidewharf::core::tunnel
