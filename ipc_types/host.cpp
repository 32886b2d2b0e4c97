/*
 * Trims Unicode white space from remote socket paths and supplies the default path when nothing is
 * left. The trimming works on UTF-8 bytes without decoding, from the front by lead byte and from
 * the back by trying each possible length. RemoteClientConfig's record runs the normalising step
 * after its fields are read.
 */
#include "ipc_types/host.hpp"

#include <cstdint>

namespace tidewharf::ipc {
namespace {

// The length of the Unicode white-space character starting at s[i], or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Past the end this yields 0, which matches no byte tested below, so a truncated sequence counts
  // as no white space.
  auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;     // OGHAM SPACE MARK
  if (c == 0xE2 && byte(1) == 0x80) {
    const auto b = byte(2);
    // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if ((b >= 0x80 && b <= 0x8A) || b == 0xA8 || b == 0xA9 || b == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // MEDIUM MATHEMATICAL SPACE
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // IDEOGRAPHIC SPACE
  return 0;
}

// The length of a white-space character ending at s[end - 1], or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    // The match must end exactly at end: for E3 80 80, lengths 1 and 2 fail and 3 succeeds.
    if (white_space_at(s, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

// The result views the caller's text, so it must not outlive it.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = white_space_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const std::size_t n = white_space_before(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

void normalize_remote_client_config(RemoteClientConfig& config) {
  const std::string_view trimmed = trim_unicode(config.socket_path);
  if (trimmed.empty()) {
    config.socket_path = std::string(default_remote_socket_path);
    // A blank path cannot count as explicitly chosen, even if the flag was sent as true.
    config.socket_path_explicit = false;
  } else {
    // The copy is complete before the assignment replaces the text that trimmed points into.
    config.socket_path = std::string(trimmed);
  }
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

TIDEWHARF_IPC_TYPES_HOST_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_IPC_TYPES_HOST_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::ipc {

nlohmann::json serialize_host_summary(const HostSummary& host) { return json::to_value(host); }

}  // namespace tidewharf::ipc
