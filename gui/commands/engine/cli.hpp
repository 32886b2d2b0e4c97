#pragma once

// The command-line program's per-user install: `cli_status`,
// `install_cli_for_user`, `remove_cli_for_user` and `open_cli_install_dir`.
// The desktop program carries a copy of `tidewharf` in its resources; the
// install copies it into the per-user folder (platform/cli_install.hpp),
// writes an ownership marker beside it and links it onto the user's PATH.
// Nothing is cached: every call looks at the disk and the environment.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/engine/cli_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::commands {

// The 30 bytes that prove an install is ours.
inline constexpr std::string_view kCliMarkerContent = "tidewharf-cli-user-install-v1\n";
inline constexpr std::string_view kCliMarkerName = ".tidewharf-cli-owner";
inline constexpr std::string_view kCliTargetName = "tidewharf";

// Accepted: exactly two words, "tidewharf" and one that starts with a digit
// and holds a ".".
bool is_cli_version_output(std::string_view text);

// A word for sh: single-quoted, every "'" written as '\''.
std::string sh_quote(std::string_view text);

// One sh line that does the install by hand; the PATH link only when there
// is a home folder to put it in.
std::string build_cli_install_command(const std::filesystem::path& install_dir, const std::filesystem::path& target,
                                      const std::filesystem::path& source,
                                      const std::optional<std::filesystem::path>& link);

std::optional<std::string> build_path_update_hint(const std::filesystem::path& install_dir, bool on_process_path,
                                                  bool on_user_path, const UserCliInstallState& install);

// Throws CommandError.
boost::asio::awaitable<CliStatus> compute_cli_status(const shell::AppHandle& app);

namespace cli_commands {
boost::asio::awaitable<std::string> cli_status(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> install_cli_for_user(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> remove_cli_for_user(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> open_cli_install_dir(const CommandContext& ctx, Invocation& inv);
}  // namespace cli_commands

}  // namespace tidewharf::gui::commands
