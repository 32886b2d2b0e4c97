#pragma once

// What the app deployments and the remote compose operation share about
// commands run on a remote host: quoting for its POSIX shell, the collected
// output of one command, and how that output reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::apps {

// What one remote command produced. Both byte sequences are kept whole.
struct RemoteCommandOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;  // extended data of any type code
  std::optional<std::uint32_t> exit_status;
};

// Runs shell command lines on one remote host, one at a time. The transport
// (an SSH session) lives outside the core library.
class RemoteCommandRunner {
 public:
  virtual ~RemoteCommandRunner() = default;
  // Runs the line with `input` on its standard input (closed after it) and
  // collects until the command ends. Throws when the command could not be
  // run or ended without an exit status.
  virtual RemoteCommandOutput run(const std::string& command, const std::string& input) = 0;
};

// Printed on standard error, with exit status 91, by the guard in front of
// every remote compose command when the project's folder is missing.
inline constexpr std::string_view kRemotePathMissingMarker = "__TIDEWHARF_REMOTE_PATH_MISSING__";
inline constexpr int kRemotePathMissingStatus = 91;

// The text as one single-quoted shell word, each single quote inside as '"'"'.
std::string shell_single_quote(std::string_view text);

// "test -d DIR || { printf '%s\n' 'MARKER' >&2; exit 91; }" with DIR quoted.
std::string remote_dir_guard(std::string_view dir);

// Exit status 91 with the marker on either stream.
bool check_remote_path_marker(const RemoteCommandOutput& output);

// Standard error, else standard output (UTF-8 with replacement, trimmed),
// else "no output".
std::string remote_output_summary(const RemoteCommandOutput& output);

// The working directory unchanged; throws std::invalid_argument "remote
// compose project working directory is required" when it is absent or blank.
std::string require_remote_working_dir(const std::optional<std::string>& working_dir);

}  // namespace tidewharf::core::apps
