#include "core/wsl/config.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/text_lines.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "platform/base64.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;
using error::CoreApiError;
using Outcome = ipc::WslApplyDaemonConfigOutcome;

namespace {

constexpr std::chrono::seconds kConfigCommandLimit{10};
constexpr std::size_t kLogTailLines = 20;
constexpr std::size_t kLogTailBytes = 16384;

std::string_view trim_leading_space(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool blank(std::string_view text) { return trim_leading_space(text).empty(); }

// The parser's value, or its message after the given prefix as Other.
nlohmann::json parsed_or_other(std::string_view text, const std::string& prefix) {
  try {
    return json::parse(text);
  } catch (const json::Error& e) {
    throw CoreApiError::other(prefix + e.what());
  }
}

// A step of the rollback whose failure only changes the outcome.
template <class T>
asio::awaitable<bool> succeeds(asio::awaitable<T> step) {
  try {
    co_await std::move(step);
  } catch (const CoreApiError& e) {
    platform::module_logger("core.wsl")->warn("daemon.json rollback step failed: {}", e.what());
    co_return false;
  }
  co_return true;
}

// The end of dockerd's log; a failed or refused read is no tail.
asio::awaitable<std::string> dockerd_log_tail(const WslRuntime& runtime) {
  try {
    std::vector<std::string> words{"sh", "-c", "tail -20 /var/log/dockerd.log 2>/dev/null"};
    const auto out = co_await run_in_wsl_distro_with_timeout(runtime, std::move(words), kConfigCommandLimit);
    co_return last_log_lines(out.value_or(std::string()));
  } catch (const CoreApiError& e) {
    platform::module_logger("core.wsl")->warn("dockerd log tail unavailable: {}", e.what());
    co_return std::string();
  }
}

// The status after a rollback: a degraded record when it cannot be read.
asio::awaitable<ipc::WslEngineStatus> status_after_rollback(const WslRuntime& runtime) {
  try {
    co_return co_await detect_wsl_engine_status(runtime);
  } catch (const CoreApiError& e) {
    platform::module_logger("core.wsl")->warn("WSL2 engine status after a rollback unavailable: {}", e.what());
    ipc::WslEngineStatus degraded;
    degraded.daemon_state = WslDaemonState::Degraded;
    co_return degraded;
  }
}

// Whether the re-read file is the previous one, compared as JSON values.
asio::awaitable<bool> previous_file_intact(const WslRuntime& runtime, const nlohmann::json& previous) {
  try {
    const auto now = co_await read_wsl_daemon_config(runtime);
    co_return !now.corrupt && now.config == previous;
  } catch (const CoreApiError& e) {
    platform::module_logger("core.wsl")->warn("daemon.json re-read after a rollback failed: {}", e.what());
    co_return false;
  }
}

}  // namespace

const std::string kReadDaemonConfigScript =
    "echo WSL_OK; if [ -f /etc/docker/daemon.json ]; then   content=$(cat /etc/docker/daemon.json 2>/dev/null) &&   "
    "{ echo EXISTS; echo \"$content\"; } || echo CAT_FAILED; else echo MISSING; fi; true";

ipc::WslDaemonConfigResponse daemon_config_response_from_raw(const std::optional<std::string>& raw) {
  ipc::WslDaemonConfigResponse response{nlohmann::json::object(), raw, false};
  if (!raw || blank(*raw)) return response;
  try {
    response.config = json::parse(*raw);
  } catch (const json::Error&) {
    // A file dockerd would refuse is shown as it is, flagged.
    response.corrupt = true;
  }
  return response;
}

ipc::WslDaemonConfigResponse daemon_config_from_read_output(const std::optional<std::string>& output) {
  constexpr std::string_view kOk = "WSL_OK";
  if (!output || !output->starts_with(kOk)) throw CoreApiError::other("WSL2 distro is not available");
  const auto rest = trim_leading_space(std::string_view(*output).substr(kOk.size()));
  if (rest.starts_with("MISSING")) return daemon_config_response_from_raw(std::nullopt);
  if (rest.starts_with("CAT_FAILED")) throw CoreApiError::other("daemon.json exists but could not be read");
  constexpr std::string_view kExists = "EXISTS";
  if (rest.starts_with(kExists)) {
    return daemon_config_response_from_raw(std::string(trim_leading_space(rest.substr(kExists.size()))));
  }
  return daemon_config_response_from_raw(std::nullopt);
}

std::string last_log_lines(std::string_view text) {
  const auto lines = split_output_lines(text);
  const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += '\n';
    joined += lines[i];
  }
  if (joined.size() <= kLogTailBytes) return joined;
  std::size_t cut = joined.size() - kLogTailBytes;
  while (cut < joined.size() && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) ++cut;
  return joined.substr(cut);
}

nlohmann::json read_back_config_error(std::string_view read_back) {
  return parsed_or_other(read_back, "read-back daemon config is invalid: ");
}

std::string daemon_config_write_script(std::string_view text) {
  // Base64 keeps quotes, blanks and new lines of the text away from the shell.
  return "echo '" + platform::encode_base64(text) +
         "' | base64 -d > /etc/docker/daemon.json.tmp && mv /etc/docker/daemon.json.tmp /etc/docker/daemon.json";
}

asio::awaitable<ipc::WslDaemonConfigResponse> read_wsl_daemon_config(const WslRuntime& runtime) {
  std::vector<std::string> words{"sh", "-c", kReadDaemonConfigScript};
  const auto out = co_await run_in_wsl_distro_with_timeout(runtime, std::move(words), kConfigCommandLimit);
  co_return daemon_config_from_read_output(out);
}

asio::awaitable<void> write_wsl_daemon_config(const WslRuntime& runtime, std::string text) {
  // Only a failed run ends these three: the read-back decides what the file holds.
  std::vector<std::string> folder{"mkdir", "-p", "/etc/docker"};
  co_await run_in_wsl_distro(runtime, std::move(folder));
  std::vector<std::string> backup{"sh", "-c",
                                  "cp /etc/docker/daemon.json /etc/docker/daemon.json.bak 2>/dev/null || true"};
  co_await run_in_wsl_distro(runtime, std::move(backup));
  std::vector<std::string> write{"sh", "-c", daemon_config_write_script(text)};
  co_await run_in_wsl_distro(runtime, std::move(write));
  std::vector<std::string> cat{"cat", "/etc/docker/daemon.json"};
  const auto back = co_await run_in_wsl_distro_with_timeout(runtime, std::move(cat), kConfigCommandLimit);
  if (!back) throw CoreApiError::other("Failed to read back daemon.json after write");
  const auto written = parsed_or_other(text, "written daemon config is invalid: ");
  if (read_back_config_error(*back) != written) {
    throw CoreApiError::other("daemon.json content does not match what was written");
  }
}

std::optional<std::string> daemon_config_json_error(std::string_view text) {
  try {
    (void)json::parse(text);
  } catch (const json::Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

asio::awaitable<ipc::WslApplyDaemonConfigResponse> apply_wsl_daemon_config(const WslRuntime& runtime,
                                                                           std::string text) {
  // A plain local: GCC mishandles a variable declared in the condition of a
  // coroutine's if.
  const std::optional<std::string> refusal = daemon_config_json_error(text);
  if (refusal) throw CoreApiError::invalid_param("daemon config must be valid JSON: " + *refusal);
  const auto previous = co_await read_wsl_daemon_config(runtime);
  co_await write_wsl_daemon_config(runtime, text);

  std::string restart_failure;
  try {
    co_await restart_wsl_daemon(runtime);
  } catch (const CoreApiError& e) {
    restart_failure = e.what();
  }
  if (restart_failure.empty()) {
    // The status is named first: GCC destroys a co_await's result twice
    // when it is a temporary inside a braced list.
    auto status = co_await detect_wsl_engine_status(runtime);
    co_return ipc::WslApplyDaemonConfigResponse{Outcome::Applied, std::move(status), std::nullopt};
  }

  auto tail = co_await dockerd_log_tail(runtime);
  if (tail.empty()) tail = restart_failure;
  bool restored = false;
  if (previous.raw) {
    restored = co_await succeeds(write_wsl_daemon_config(runtime, *previous.raw));
  } else {
    std::vector<std::string> remove{"rm", "-f", "/etc/docker/daemon.json"};
    restored = co_await succeeds(run_in_wsl_distro(runtime, std::move(remove)));
  }
  Outcome outcome = Outcome::RollbackFailedOriginalLost;
  if (restored) {
    const bool restarted = co_await succeeds(restart_wsl_daemon(runtime));
    const bool intact = co_await previous_file_intact(runtime, previous.config);
    outcome = restarted ? Outcome::RolledBack
                        : (intact ? Outcome::RollbackFailedOriginalIntact : Outcome::RollbackFailedOriginalLost);
  }
  auto status = co_await status_after_rollback(runtime);
  co_return ipc::WslApplyDaemonConfigResponse{outcome, std::move(status), std::move(tail)};
}

}  // namespace tidewharf::core::wsl
