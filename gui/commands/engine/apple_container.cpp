/*
 * Answers the panel's Apple container commands on a system where the engine cannot run. Detection
 * returns a fixed status, and the start, stop and disk usage commands throw one shared refusal.
 * The release lookup does real work: it builds a feed client and a spec, awaits the latest
 * release, and picks the signed package out of its assets. No state is kept between calls.
 */
#include "gui/commands/engine/apple_container.hpp"

#include <cstdlib>
#include <memory>

#include "core/error/command_error.hpp"
#include "core/managed_binary/error.hpp"
#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/manager.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace mb = core::managed_binary;
using core::error::CommandError;

AppleContainerUpdateInfo apple_container_update_of(const mb::ReleaseSummary& release) {
  constexpr std::string_view kSignedPackage = "-installer-signed.pkg";
  for (const mb::ReleaseAsset& asset : release.assets) {
    // The whole ending is compared, leading dash included: "c-1.2-installer-signed.pkg" matches,
    // "c-1.2-installer.pkg" does not. The first match in feed order wins.
    if (asset.name.ends_with(kSignedPackage)) return {mb::release_version(release.tag_name), asset.browser_download_url};
  }
  throw CommandError::other("no signed .pkg asset in latest release");
}

namespace apple_container_commands {

namespace {

CommandError only_on_macos() { return CommandError::other("Apple container is only available on macOS"); }

std::string apple_container_repository() {
  const char* repository = std::getenv(kAppleContainerRepositoryEnv);
  // A variable that is set but empty counts as unset.
  return repository && *repository ? std::string(repository) : std::string(kAppleContainerRepository);
}

}  // namespace

asio::awaitable<std::string> detect_apple_container(const CommandContext&, Invocation&) {
  const AppleContainerStatus status{false, "notMacos", false, false, std::nullopt};
  co_return json::to_text(status);
}

asio::awaitable<std::string> start_apple_container(const CommandContext&, Invocation&) {
  throw only_on_macos();
  // Never reached, but the co_return makes this a coroutine, so the refusal is thrown when the
  // result is awaited, not at the call.
  co_return std::string();
}

asio::awaitable<std::string> stop_apple_container(const CommandContext&, Invocation&) {
  throw only_on_macos();
  co_return std::string();
}

asio::awaitable<std::string> apple_container_disk_usage(const CommandContext&, Invocation&) {
  throw only_on_macos();
  co_return std::string();
}

asio::awaitable<std::string> latest_apple_container_release(const CommandContext&, Invocation&) {
  // A client of this call alone: nothing is shared or cached between calls.
  auto client = std::make_shared<const mb::ReleaseFeedClient>(mb::read_release_feed_env());
  mb::ManagedBinarySpec spec;
  spec.repository = apple_container_repository();
  spec.name = "container";
  // Copied from the client before the next line moves the pointer away.
  spec.allowed_hosts = client->allowed_hosts;
  spec.http_client = std::move(client);
  std::optional<CommandError> failure;
  try {
    const mb::ReleaseSummary release = co_await mb::fetch_github_release(spec, std::nullopt);
    co_return json::to_text(apple_container_update_of(release));
  } catch (const mb::ManagedBinaryError& e) {
    failure = CommandError::other(e.what());
  }
  throw *failure;
}

}  // namespace apple_container_commands

}  // namespace tidewharf::gui::commands
