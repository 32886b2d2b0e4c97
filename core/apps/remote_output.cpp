#include "core/apps/remote_output.hpp"

#include <stdexcept>

#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {

namespace {

}  // namespace

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string remote_dir_guard(std::string_view dir) {
  return "test -d " + shell_single_quote(dir) + " || { printf '%s\\n' '" + std::string(kRemotePathMissingMarker) +
         "' >&2; exit " + std::to_string(kRemotePathMissingStatus) + "; }";
}

bool check_remote_path_marker(const RemoteCommandOutput& output) {
  if (!output.exit_status || *output.exit_status != static_cast<std::uint32_t>(kRemotePathMissingStatus)) return false;
  return platform::utf8_lossy(output.stdout_bytes).find(kRemotePathMissingMarker) != std::string::npos ||
         platform::utf8_lossy(output.stderr_bytes).find(kRemotePathMissingMarker) != std::string::npos;
}

std::string remote_output_summary(const RemoteCommandOutput& output) {
  for (const std::string* stream : {&output.stderr_bytes, &output.stdout_bytes}) {
    const std::string text = platform::utf8_lossy(*stream);
    if (const auto kept = platform::trim_unicode_space(text); !kept.empty()) return std::string(kept);
  }
  return "no output";
}

std::string require_remote_working_dir(const std::optional<std::string>& working_dir) {
  if (!working_dir || platform::trim_unicode_space(*working_dir).empty()) {
    throw std::invalid_argument("remote compose project working directory is required");
  }
  return *working_dir;
}

}  // namespace tidewharf::core::apps
