#pragma once

// Reading the version a managed tool prints for "--version".

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::managed_binary {

// The version command printed no usable line; carries the whole output.
struct VersionParseFailed {
  std::string output;
  static constexpr std::string_view code() { return "version_parse_failed"; }
  std::string message() const { return "could not parse version output: " + output; }
  friend bool operator==(const VersionParseFailed&, const VersionParseFailed&) = default;
};

// The first answer of `pick` over the output's lines, each trimmed of
// Unicode white space; lines end at "\n" (a "\r" just before it is dropped).
std::variant<std::string, VersionParseFailed> first_version_line(
    std::string_view output, const std::function<std::optional<std::string>(std::string_view trimmed)>& pick);

// The scanner's version: the rest of the first line that starts with
// "Version:" (case-sensitive), trimmed.
std::variant<std::string, VersionParseFailed> read_trivy_version_output(std::string_view output);

// The command-line program's version line: exactly two white-space
// separated fields, "tidewharf" and a word that starts with an ASCII digit
// and holds a ".".
bool is_cli_version_output(std::string_view text);

inline constexpr std::chrono::seconds kCliVersionProbeLimit{2};

// Runs the executable at `path` with "--version" (nothing else changed) for
// at most kCliVersionProbeLimit, its process group killed when the limit
// passes or the probe is abandoned. The trimmed standard output (decoded
// with U+FFFD for bad bytes) when it exited 0 and is_cli_version_output
// accepts it; none for a hang, a non-zero exit or another answer. Throws
// error::CommandError IoError when the executable cannot be started.
boost::asio::awaitable<std::optional<std::string>> installed_cli_version(std::filesystem::path path);

}  // namespace tidewharf::core::managed_binary
