/*
 * Turns what a tool prints for "--version" into a version or a refusal. first_version_line splits
 * the output and leaves the choice of line to a callback, which read_trivy_version_output
 * supplies. installed_cli_version runs the program, tidies its output and lets
 * is_cli_version_output judge the whole answer.
 */
#include "core/managed_binary/version_output.hpp"

#include <system_error>

#include "core/error/command_error.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::managed_binary {

std::variant<std::string, VersionParseFailed> first_version_line(
    std::string_view output, const std::function<std::optional<std::string>(std::string_view trimmed)>& pick) {
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Output that ends in a line feed leaves an empty rest here, so no extra empty line is offered
    // to pick.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Any engaged optional ends the search, an empty string included: a bare "Version:" yields ""
    // and not a failure.
    if (auto found = pick(platform::trim_unicode_space(line))) return std::move(*found);
  }
  return VersionParseFailed{std::string(output)};
}

std::variant<std::string, VersionParseFailed> read_trivy_version_output(std::string_view output) {
  return first_version_line(output, [](std::string_view line) -> std::optional<std::string> {
    constexpr std::string_view prefix = "Version:";
    if (!line.starts_with(prefix)) return std::nullopt;
    return platform::trim_unicode_space(line.substr(prefix.size()));
  });
}

bool is_cli_version_output(std::string_view text) {
  const std::vector<std::string_view> fields = platform::split_unicode_space(text);
  // The count is tested first because both fields are indexed afterwards.
  if (fields.size() != 2 || fields[0] != "tidewharf") return false;
  const std::string_view version = fields[1];
  return version.front() >= '0' && version.front() <= '9' && version.find('.') != std::string_view::npos;
}

// The path is taken by value so that the coroutine owns it while suspended.
boost::asio::awaitable<std::optional<std::string>> installed_cli_version(std::filesystem::path path) {
  platform::ChildCommand command{.program = path.string(), .args = {"--version"}};
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured_for(std::move(command), kCliVersionProbeLimit);
  } catch (const std::system_error& e) {
    throw error::CommandError(error::IoError::from(e));
  }
  // An empty run means the time limit passed.
  if (!run || run->exit_code != 0) co_return std::nullopt;
  // A bad byte inside the name becomes U+FFFD, so the word no longer equals "tidewharf".
  std::string answer = platform::trim_unicode_space(platform::utf8_lossy(run->out));
  if (answer.empty() || !is_cli_version_output(answer)) co_return std::nullopt;
  co_return answer;
}

}  // namespace tidewharf::core::managed_binary
