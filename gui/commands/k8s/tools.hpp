#pragma once

// The helm and k3d executables the desktop program keeps in its tool
// folder ("bin" under the application data folder): where they live, how
// helm is found and its failures reported, and their installs from the
// release feeds. An install looks the latest release up, takes its
// published SHA-256 (no digest, no install), streams the release file into
// a fresh file beside the executables while hashing it, compares, then puts
// the executable in place with one rename, so the old one stays usable
// until the new one replaces it, and reads the new one's version. Its
// progress goes to the front-end's channel under ("helm-install", "helm")
// or ("k3d-install", "k3d"); registering the key again stops the earlier
// install, whose files go with it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/installer.hpp"
#include "core/managed_binary/release.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/records.hpp"
#include "gui/streaming/task_stream.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::gui::commands::k8s {

// "bin" under the application data folder; nothing is created. Throws
// CommandError Other "Failed to resolve app data dir: " and the shell's text.
std::filesystem::path k8s_tool_dir(const shell::AppHandle& app);
std::filesystem::path managed_helm_path(const shell::AppHandle& app);
std::filesystem::path managed_k3d_path(const shell::AppHandle& app);

// The managed helm when something is there, else "helm" on PATH, else none.
std::optional<std::filesystem::path> resolve_helm_binary(const shell::AppHandle& app);

// The Command error of a helm run that failed: its standard error trimmed,
// or its standard output trimmed when that is empty.
core::error::CommandError helm_output_error(const platform::CapturedRun& run);

// The processor name of the release files this build runs: "amd64" or
// "arm64".
std::string_view tool_arch();
// "helm-v{version}-linux-{arch}.tar.gz".
std::string helm_archive_name(std::string_view version, std::string_view arch);
// "k3d-linux-{arch}".
std::string k3d_asset_name(std::string_view arch);

// A checksum document's digest: the first whitespace-separated token.
std::optional<std::string> checksum_document_digest(std::string_view body);
// A checksum list's digest: the first token of the first line (split at
// "\n", a "\r" before it dropped) that contains `file` anywhere.
std::optional<std::string> checksum_list_digest(std::string_view body, std::string_view file);

// Where the tools come from: the release feed and helm's download base,
// whose host downloads may name too.
struct ToolFeed {
  core::managed_binary::ReleaseFeedClient client;
  std::string helm_base;
};
// From the environment (core/managed_binary/feed_env.hpp).
ToolFeed read_tool_feed();

// k3d's latest release from the feed; the status is not examined, a body
// that is no release fails as a decode error. Throws CommandError of the
// HTTP request kind.
boost::asio::awaitable<core::managed_binary::ReleaseSummary> latest_k3d_release(const ToolFeed& feed);

using ToolProgress = streaming::TaskProgress<ToolInstallProgress>;

// The installs themselves, each ending without a value or with a
// CommandError; the version run falls back to the release's version (helm)
// or "unknown" (k3d).
boost::asio::awaitable<void> download_helm(std::shared_ptr<shell::AppHandle> app, ToolFeed feed,
                                           ToolProgress progress);
boost::asio::awaitable<void> download_k3d(std::shared_ptr<shell::AppHandle> app, ToolFeed feed,
                                          ToolProgress progress);

namespace k8s_commands {
// {channel}: answers null at once, the install going on under its key.
boost::asio::awaitable<std::string> k8s_helm_install(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_install_k3d(const CommandContext& ctx, Invocation& inv);
// No arguments: HelmStatus.
boost::asio::awaitable<std::string> k8s_helm_check(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
