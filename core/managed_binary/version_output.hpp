#pragma once

// Reading the version a managed tool prints for "--version".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

}  // namespace tidewharf::core::managed_binary
