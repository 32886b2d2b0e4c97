#pragma once

// The engine's "/etc/docker/daemon.json" inside the distro: reading it,
// replacing it through a temporary file with a read-back check, and applying
// a new text with a restart, putting the previous file back when the engine
// does not come up with the new one.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/wsl/runtime.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::wsl {

// The script that reports the file: "WSL_OK", then "MISSING", "CAT_FAILED"
// or "EXISTS" followed by the text.
extern const std::string kReadDaemonConfigScript;

// None is no file: {} and no raw text. Blank text is {} but kept as raw;
// text that does not parse is {} and corrupt.
ipc::WslDaemonConfigResponse daemon_config_response_from_raw(const std::optional<std::string>& raw);

// The read script's output (none for a non-zero exit) as a response.
// Throws CoreApiError Other "WSL2 distro is not available" or
// "daemon.json exists but could not be read".
ipc::WslDaemonConfigResponse daemon_config_from_read_output(const std::optional<std::string>& output);

// The last 20 lines joined with "\n", cut from the front at a character
// start to at most 16,384 bytes.
std::string last_log_lines(std::string_view text);

// The parsed read-back text, or CoreApiError Other "read-back daemon config
// is invalid: …".
nlohmann::json read_back_config_error(std::string_view read_back);

// The shell line that writes the text's bytes through "daemon.json.tmp".
std::string daemon_config_write_script(std::string_view text);

// The parser's message for text that is not JSON (any JSON value passes).
std::optional<std::string> daemon_config_json_error(std::string_view text);

boost::asio::awaitable<ipc::WslDaemonConfigResponse> read_wsl_daemon_config(const WslRuntime& runtime);
// Backs the file up as "daemon.json.bak", writes the text and proves the
// file now holds the same JSON value. Throws CoreApiError.
boost::asio::awaitable<void> write_wsl_daemon_config(const WslRuntime& runtime, std::string text);
// Throws CoreApiError InvalidParam for text that is not JSON (nothing
// touched), and the read's and write's failures; a failed restart is rolled
// back and reported in the response.
boost::asio::awaitable<ipc::WslApplyDaemonConfigResponse> apply_wsl_daemon_config(const WslRuntime& runtime,
                                                                                  std::string text);

}  // namespace tidewharf::core::wsl
