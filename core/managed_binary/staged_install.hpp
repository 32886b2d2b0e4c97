#pragma once

// Turning a verified download into the installed tool without ever leaving
// the folder half-updated: the executable is unpacked into a staged file
// beside the old one, made executable only after the download's hash
// matched, probed for its version, then renamed over the old executable,
// and "version.json" is written last through the atomic writer. Any failure
// leaves the previous executable and record as they were and removes the
// run's own files. A running executable is replaced, never truncated.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {

using VersionParser = std::function<std::variant<std::string, VersionParseFailed>(std::string_view)>;

struct StagedInstallTarget {
  std::filesystem::path install_dir;
  std::string name;  // the executable's file name and the archive entry
  std::vector<std::string> version_args;
  VersionParser version_parser;
};

// Throws ChecksumMismatch naming the asset unless the two are equal.
void verify_download_checksum(std::string_view asset_name, std::string_view expected, std::string_view actual);

// Refuses, as ReleaseAssetNotFound, an asset name that is not one plain
// file-name component: it names files in the install folder.
void require_plain_asset_name(std::string_view repo, std::string_view tag, std::string_view asset_name);

// The probe's text: standard output's lines, then standard error's, joined
// with "\n", one "\r" dropped per line.
std::string probe_text(std::string_view out, std::string_view err);

// Runs the executable with the version arguments: Io when it cannot start,
// BinaryNotExecutable (naming `reported_path`) when it exits non-zero, else
// the parser's answer.
boost::asio::awaitable<std::string> probe_version(const std::filesystem::path& executable,
                                                  const std::filesystem::path& reported_path,
                                                  const StagedInstallTarget& target);

struct InstalledTool {
  std::string version;
  std::filesystem::path binary_path;
};

// A step's report, awaited before the step runs.
using InstallStepReport = std::function<boost::asio::awaitable<void>()>;

// `expected` and `actual` are the published and the computed hash of the
// download. `on_installing` runs after the unpack, before the probe. Throws
// ManagedBinaryError.
boost::asio::awaitable<InstalledTool> install_verified_download(const StagedInstallTarget& target,
                                                                std::string asset_name,
                                                                std::filesystem::path downloaded,
                                                                std::string expected, std::string actual,
                                                                InstallStepReport on_extracting,
                                                                InstallStepReport on_installing);

}  // namespace tidewharf::core::managed_binary
