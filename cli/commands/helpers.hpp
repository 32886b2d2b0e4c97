#pragma once

// What the commands share: the KEY=VALUE readers, the runtime helper, and
// the two pieces of the creation with reservation that are plain text.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cli/cli_error.hpp"

namespace tidewharf::cli::commands {

// A flag as an optional request member: true when given, absent otherwise
// (never false, which the daemon would read as asked for).
inline std::optional<bool> true_or_none(bool flag) { return flag ? std::optional<bool>(true) : std::nullopt; }

// Every value of a key, in the order given; none for an empty list.
// other_error "expected KEY=VALUE, got `x`" for an entry without "=".
std::optional<std::map<std::string, std::vector<std::string>>> parse_filter_list(
    const std::vector<std::string>& entries);

// The last value of each key; none for an empty list.
std::optional<std::map<std::string, std::string>> parse_key_value_list(const std::vector<std::string>& entries);

// A reservation refused because the host does not reserve (unknown_rpc, or
// an error whose message names the Apple container engine).
bool is_create_reservation_unsupported(const CliError& error);

std::string format_create_cleanup_unsettled(std::string_view kind, std::string_view cancel_rpc,
                                            std::string_view failure, std::string_view token);

// Runs one command's asynchronous work to its end on a runtime of its own,
// blocking the caller. io_error when the runtime cannot be built.
void run_async_command(boost::asio::awaitable<void> work);

// The percent-encoded form of a path segment or query value: everything but
// letters, digits, "-", "_" and "~" is escaped ("." too, so that no segment
// can read as "." or "..").
std::string percent_encode(std::string_view text);

}  // namespace tidewharf::cli::commands

namespace tidewharf::cli::commands {

// A path typed on the command line made absolute against the current
// folder. io_error when the current folder cannot be read.
std::string absolute_path_string(const std::string& path);

}  // namespace tidewharf::cli::commands
