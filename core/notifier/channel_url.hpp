#pragma once

// Channel URLs: a small parser for the schemes of notification channels
// (they are not special schemes: the host stays as written, user info, path
// and query keep their percent-encoding), and the split of a user's URL
// into its kind, the stored redacted form and its secret.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/notifier/notifier_error.hpp"
#include "ipc_types/notifier.hpp"

namespace tidewharf::core::notifier {

inline constexpr std::string_view kSecretPlaceholder = "{{secret_ref}}";

struct ChannelUrl {
  std::string scheme;  // lower case
  std::string username;
  std::optional<std::string> password;
  std::optional<std::string> host;  // as written; IPv6 in brackets
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
};

// Throws NotifierError InvalidUrl with the context ("invalid <context>
// notification URL: <reason>").
ChannelUrl parse_url(std::string_view text, const std::string& context);

struct ParsedChannelUrl {
  ipc::ChannelKind kind = ipc::ChannelKind::Webhook;
  std::string redacted_url;
  std::optional<std::string> secret;
};

// Throws NotifierError.
ParsedChannelUrl parse_channel_url(std::string_view url);

// Host, then ":" and the port when one is named. Throws InvalidInput
// "Missing <name> host in notification URL".
std::string channel_host_with_port(const ChannelUrl& url, const std::string& name);
// Non-empty path segments; none: "Missing <name> path in notification URL".
std::vector<std::string> channel_path_segments(const ChannelUrl& url, const std::string& name);
std::string channel_kind_name(ipc::ChannelKind kind);

// The query read as form-encoded pairs, decoded.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// The decoded value of the first pair whose key matches, ASCII case-insensitively.
std::optional<std::string> channel_query_value(const ChannelUrl& url, std::string_view key);

}  // namespace tidewharf::core::notifier
