#pragma once

// The start-up clean-up of helper containers an earlier run left on the
// local engine: volume-browser helpers and backup helpers.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"

namespace tidewharf::gui::commands {

inline constexpr const char* kVolumeBrowserHelperLabel = "tidewharf.volume-browser";
inline constexpr const char* kBackupHelperLabel = "tidewharf.backup";

// Which helpers count as stale: those created before the program started.
// `extra_labels` narrow the listing further ("name=value"); the program
// gives none.
struct StaleHelperScope {
  std::chrono::system_clock::time_point program_started;
  std::vector<std::string> extra_labels;
};

// Remove the helpers of one kind. Throw CommandError (the engine's error)
// when the listing fails.
boost::asio::awaitable<void> cleanup_stale_volume_browsers(core::engine::EngineClient& client, const StaleHelperScope& scope);
boost::asio::awaitable<void> cleanup_stale_backup_helpers(core::engine::EngineClient& client, const StaleHelperScope& scope);

// Both clean-ups, one after the other, on the local engine at `docker_host`
// (DOCKER_HOST's form; none: the default socket). A failed listing is one
// warning per kind; an address that names no engine ends it at once.
boost::asio::awaitable<void> cleanup_stale_helpers_task(std::optional<std::string> docker_host, StaleHelperScope scope);

// Starts the clean-up in the background for the engine DOCKER_HOST names
// (else the default socket), removing only helpers created before
// `program_started`, so work begun since keeps its helpers.
void start_cleanup_stale_helpers_task(const boost::asio::any_io_executor& executor,
                                      std::chrono::system_clock::time_point program_started);

}  // namespace tidewharf::gui::commands
