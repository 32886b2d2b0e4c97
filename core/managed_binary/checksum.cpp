/*
 * Finds an asset's SHA-256 in a checksums file or in free release text, and normalizes digests to
 * lowercase hex. Both searches go through first_line_answer, which splits each line into tokens
 * and asks a callback; a line that names the asset but gives no usable hash does not end the
 * search. They differ in where the hash may stand: the manifest search reads the first token only,
 * the text search takes the first token on the line that parses.
 */
#include "core/managed_binary/checksum.hpp"

#include <functional>
#include <vector>

#include "platform/unicode_space.hpp"

namespace tidewharf::core::managed_binary {
namespace {

constexpr std::string_view kSha256Prefix = "sha256:";

// Decorations around names and hashes in notes: "*name", "`hash`", "| cell |".
std::string_view trim_checksum_token(std::string_view token) {
  // Only the ends are trimmed, so "*tool.zip" becomes "tool.zip" and a mark inside a name stays. A
  // token of marks alone, such as a table's "|", becomes empty.
  constexpr std::string_view decorations = "()*,:;`|";
  const std::size_t begin = token.find_first_not_of(decorations);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = token.find_last_not_of(decorations);
  return token.substr(begin, end - begin + 1);
}

// Each line's tokens, in order, to `take` until it answers; LF and CRLF alike.
std::optional<std::string> first_line_answer(
    std::string_view text, const std::function<std::optional<std::string>(const std::vector<std::string_view>&)>& take) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still read, and rest then becomes empty to end the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto found = take(platform::split_unicode_space(line))) return found;
  }
  return std::nullopt;
}

bool names_asset(const std::vector<std::string_view>& tokens, std::string_view asset) {
  for (const auto token : tokens) {
    if (trim_checksum_token(token) == asset) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> normalize_sha256(std::string_view text) {
  if (text.starts_with(kSha256Prefix)) text.remove_prefix(kSha256Prefix.size());
  if (text.empty() || text.size() > 64) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      out.push_back(c);
    } else if (c >= 'a' && c <= 'f') {
      out.push_back(c);
    } else if (c >= 'A' && c <= 'F') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> parse_asset_digest(std::string_view digest) {
  if (digest.starts_with(kSha256Prefix)) digest.remove_prefix(kSha256Prefix.size());
  return normalize_sha256(digest);
}

std::optional<std::string> find_asset_checksum_in_manifest(std::string_view manifest, std::string_view asset) {
  return first_line_answer(manifest, [&](const std::vector<std::string_view>& tokens) -> std::optional<std::string> {
    if (!names_asset(tokens, asset)) return std::nullopt;
    // front() has a token to read because names_asset found a match among them. It is not trimmed,
    // so a hash in backquotes does not count here.
    return normalize_sha256(tokens.front());
  });
}

std::optional<std::string> find_asset_checksum_in_text(std::string_view text, std::string_view asset) {
  return first_line_answer(text, [&](const std::vector<std::string_view>& tokens) -> std::optional<std::string> {
    if (!names_asset(tokens, asset)) return std::nullopt;
    for (const auto token : tokens) {
      // The name is tried as a hash too, but one like "tool.zip" fails at its first letter, which
      // is no hex digit.
      if (auto hash = normalize_sha256(trim_checksum_token(token))) return hash;
    }
    return std::nullopt;
  });
}

}  // namespace tidewharf::core::managed_binary
