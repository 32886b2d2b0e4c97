#pragma once

// The front-end's Apple container panel. The engine runs only on macOS, so
// here detect_apple_container reports it ineligible ("notMacos"), and
// start_apple_container, stop_apple_container and apple_container_disk_usage
// refuse with "Apple container is only available on macOS". The newest
// release of Apple's tool is still looked up for the panel
// (latest_apple_container_release): version (the tag without its leading
// "v"s) and the first asset named "*-installer-signed.pkg". The lookup
// uses a feed client of its own each time, with the daemon's feed settings,
// and the repository of TIDEWHARF_APPLE_CONTAINER_REPOSITORY (else
// kAppleContainerRepository).

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/managed_binary/release.hpp"
#include "gui/commands/command_table.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

inline constexpr const char* kAppleContainerRepositoryEnv = "TIDEWHARF_APPLE_CONTAINER_REPOSITORY";
inline constexpr const char* kAppleContainerRepository = "apple/container";

struct AppleContainerStatus {
  bool eligible = false;
  std::optional<std::string> eligibility_reason;
  bool installed = false;
  bool running = false;
  std::optional<std::string> version;
};

struct AppleContainerUpdateInfo {
  std::string version;
  std::string pkg_url;
};

// The update a release offers; throws CommandError Other "no signed .pkg
// asset in latest release" when no asset name ends in
// "-installer-signed.pkg".
AppleContainerUpdateInfo apple_container_update_of(const core::managed_binary::ReleaseSummary& release);

namespace apple_container_commands {
boost::asio::awaitable<std::string> detect_apple_container(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> start_apple_container(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> stop_apple_container(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> apple_container_disk_usage(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> latest_apple_container_release(const CommandContext& ctx, Invocation& inv);
}  // namespace apple_container_commands

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::AppleContainerStatus> = record_def<gui::commands::AppleContainerStatus>(
    "AppleContainerStatus", field("eligible", &gui::commands::AppleContainerStatus::eligible),
    field("eligibilityReason", &gui::commands::AppleContainerStatus::eligibility_reason),
    field("installed", &gui::commands::AppleContainerStatus::installed),
    field("running", &gui::commands::AppleContainerStatus::running),
    field("version", &gui::commands::AppleContainerStatus::version));

template <>
inline constexpr auto record<gui::commands::AppleContainerUpdateInfo> =
    record_def<gui::commands::AppleContainerUpdateInfo>(
        "AppleContainerUpdateInfo", field("version", &gui::commands::AppleContainerUpdateInfo::version),
        field("pkgUrl", &gui::commands::AppleContainerUpdateInfo::pkg_url));

}  // namespace tidewharf::json
