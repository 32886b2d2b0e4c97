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

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/staged_install.hpp"
#include "core/registry_http/streaming_get.hpp"

namespace tidewharf::core::managed_binary {

// Where releases come from: the feed's API base ("https://host[:port]"),
// the hosts downloads may name, and the transfer settings.
struct ReleaseFeedClient {
  std::string api_base;
  std::vector<std::string> allowed_hosts;
  registry_http::StreamingGetOptions http;
};

// One managed tool.
struct ManagedBinarySpec {
  std::filesystem::path install_dir;
  std::string name;             // "cloudflared"; also the archive entry
  std::string repository;       // "owner/name" of the releases
  std::string executable_name;  // the file in install_dir
  std::vector<std::string> version_args;
  AssetNameRule asset_name;  // the release file for this platform
  VersionParser version_parser;
  // The checksums file's name template, with "{version}"; none: the
  // asset's digest or the release notes.
  std::optional<std::string> checksum_file;
  // Filled by the installer when the tool's module leaves them empty.
  std::vector<std::string> allowed_hosts;
  std::shared_ptr<const ReleaseFeedClient> http_client;
};

// What a tool's description is built from: the folder its own folder lies
// in, and the feed client (made afresh for each call).
struct ManagedBinaryContext {
  std::filesystem::path base_dir;
  std::shared_ptr<const ReleaseFeedClient> http_client;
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
