#pragma once

// The installer of managed tools from their releases, as the tools' own
// modules reach it. The tool describes itself; the installer reports its
// steps and answers where the executable went and which version it is.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::managed_binary {

struct ManagedBinarySpec {
  std::filesystem::path install_dir;
  std::string name;             // "cloudflared"
  std::string repository;       // "owner/name" of the releases
  std::string executable_name;  // the file in install_dir
  std::vector<std::string> version_args;
  std::string asset_name;  // the release file for this platform
};

// One step of an install: "resolving", "downloading" (with bytes), "verifying",
// "extracting".
struct InstallStep {
  std::string stage;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;
};

struct InstalledBinary {
  std::filesystem::path path;
  std::optional<std::string> version;
};

class ManagedBinaryInstaller {
 public:
  virtual ~ManagedBinaryInstaller() = default;
  // Throws core::error::CoreApiError when the install fails.
  virtual boost::asio::awaitable<InstalledBinary> install(ManagedBinarySpec spec,
                                                          std::function<void(const InstallStep&)> progress) = 0;
};

}  // namespace tidewharf::core::managed_binary
