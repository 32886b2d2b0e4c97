/*
 * Reads the compose version out of command output and builds the shell lines for a remote host; it
 * runs nothing itself. compose_v2_version combines the text search with the check of the major
 * number. The command builders quote paths and arguments for the remote shell and rely on other
 * helpers to check the data root and the working directory.
 */
#include "core/apps/remote_compose.hpp"

#include <charconv>
#include <cstdint>
#include <regex>

#include "core/apps/app_files.hpp"
#include "core/apps/remote_output.hpp"
#include "core/compose/arguments.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::apps {

namespace {

// Compiled on the first call and then shared, since building a std::regex is costly.
const std::regex& compose_version_regex() {
  static const std::regex pattern(R"(Docker\s+Compose\s+version\s+v?(\d+\.\d+\.\d+(?:[.\w-]*)?))");
  return pattern;
}

// Version 0 and 1 are refused; a major part that is no number is not.
bool refused_major(std::string_view version) {
  std::string_view major = version.substr(0, version.find('.'));
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (major.starts_with('+')) major.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
  // The whole major part has to be a number that fits 32 bits. "1.29.2" gives 1 and is refused;
  // "2x.1" stops early and is let through.
  if (ec != std::errc() || end != major.data() + major.size() || major.empty()) return false;
  return value <= 1;
}

}  // namespace

std::optional<std::string> extract_compose_version(std::string_view output) {
  std::match_results<std::string_view::const_iterator> match;
  if (std::regex_search(output.begin(), output.end(), match, compose_version_regex())) return match[1].str();
  // The long form was not found, so the first line is tried as the short form, which is a bare
  // version.
  std::string_view first = output.substr(0, output.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string line = platform::trim_unicode_space(first);
  // Drops each leading "v", so "v2.24.5" becomes "2.24.5". A line that is empty or holds nothing
  // but "v" ends up empty and is rejected next.
  line.erase(0, line.find_first_not_of('v') == std::string::npos ? line.size() : line.find_first_not_of('v'));
  if (line.empty() || line.find('.') == std::string::npos || line.front() < '0' || line.front() > '9') {
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> compose_v2_version(bool succeeded, std::string_view output) {
  if (!succeeded) return std::nullopt;
  auto version = extract_compose_version(output);
  if (!version || refused_major(*version)) return std::nullopt;
  return version;
}

std::vector<std::string> remote_preflight_commands(std::string_view apps_data_root) {
  const std::string apps_dir = normalize_apps_data_root(apps_data_root) + "/.tidewharf/apps";
  // The whole path is quoted once and used for both touch and rm, so a space in the data root does
  // not split it.
  const std::string probe = shell_single_quote(apps_dir + "/.write_probe");
  return {"docker version",
          "docker compose version --short",
          "docker info --format '{{.ServerVersion}}'",
          "command -v base64",
          "mkdir -p " + shell_single_quote(apps_dir),
          "touch " + probe + " && rm " + probe};
}

std::string build_remote_compose_command(const RemoteComposeEngine& engine,
                                         const std::optional<std::string>& socket_path,
                                         const std::optional<std::string>& working_dir,
                                         const std::vector<std::string>& compose_args) {
  const std::string dir = require_remote_working_dir(working_dir);
  std::string command = "'docker'";
  for (const auto& word : compose_args) command += " " + shell_single_quote(word);
  if (engine.classic_builder) {
    // The double quotes let the remote shell expand this. The pinned version applies only when the
    // variable is unset there; one that is set but empty is kept, because the form is "-" and not
    // ":-".
    command = "DOCKER_BUILDKIT=0 DOCKER_API_VERSION=\"${DOCKER_API_VERSION-" +
              compose::pinned_docker_api_version(engine.api_version) + "}\" " + command;
  }
  // Placed directly before the command, so the assignment holds for that docker call and not for
  // the cd in front of it.
  if (socket_path) command = "DOCKER_HOST=" + shell_single_quote("unix://" + *socket_path) + " " + command;
  // The "&&" keeps docker from running in the wrong folder when cd fails.
  return remote_dir_guard(dir) + "; cd " + shell_single_quote(dir) + " && " + command;
}

}  // namespace tidewharf::core::apps
