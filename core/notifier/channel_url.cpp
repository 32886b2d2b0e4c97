#include "core/notifier/channel_url.hpp"

#include <cctype>

#include "json/record.hpp"
#include "platform/form_encoding.hpp"

namespace tidewharf::core::notifier {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = ascii_lower(c);
  return out;
}

bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Code points an opaque host may not hold.
bool forbidden_in_host(char c) {
  static constexpr std::string_view kForbidden = " #/:<>?@[\\]^|\t\r\n";
  return c == '\0' || kForbidden.find(c) != std::string_view::npos;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void parse_authority(std::string_view authority, ChannelUrl& url, const std::string& context) {
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const auto colon = info.find(':');
    url.username = std::string(info.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(info.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) throw NotifierError::invalid_url(context, "invalid IPv6 address");
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) {
        throw NotifierError::invalid_url(context, "invalid IPv6 address");
      }
    }
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw NotifierError::invalid_url(context, "invalid domain character");
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
  }
  if (!(host.size() >= 2 && host.front() == '[')) {
    for (char c : host) {
      if (forbidden_in_host(c)) throw NotifierError::invalid_url(context, "invalid domain character");
    }
  }
  if (has_port && !port.empty()) {
    std::uint32_t value = 0;
    for (char c : port) {
      if (!is_digit(c)) throw NotifierError::invalid_url(context, "invalid port number");
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) throw NotifierError::invalid_url(context, "invalid port number");
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  if (!host.empty()) {
    url.host = std::string(host);
  } else if (!url.username.empty() || url.password || url.port) {
    throw NotifierError::invalid_url(context, "empty host");
  }
}

std::string query_suffix(const ChannelUrl& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : std::string();
}

NotifierError missing(const std::string& what) { return NotifierError::invalid_input("Missing " + what); }

ParsedChannelUrl telegram_url(const ChannelUrl& url) {
  if (url.username.empty()) throw missing("telegram secret in notification URL");
  std::string secret = url.username;
  if (url.password) secret += ":" + *url.password;
  if (!url.host) throw missing("telegram host in notification URL");
  if (*url.host != "telegram") {
    throw NotifierError::invalid_input("Telegram notification URL must use telegram as the host");
  }
  std::optional<std::string> chats;
  for (auto& [key, value] : form_pairs(url.query.value_or(""))) {
    if (key == "chats") {
      chats = value;
      break;
    }
  }
  if (!chats || chats->empty()) throw missing("chats parameter in telegram notification URL");
  return {ipc::ChannelKind::Telegram, "telegram://" + std::string(kSecretPlaceholder) + "@telegram?chats=" + *chats,
          std::move(secret)};
}

ParsedChannelUrl ntfy_url(const ChannelUrl& url) {
  if (!url.host) throw missing("ntfy host in notification URL");
  if (url.username.empty() && url.password) {
    throw NotifierError::invalid_input("Missing username in ntfy notification URL");
  }
  std::string authority;
  if (!url.username.empty()) {
    authority = url.username;
    if (url.password) authority += ":" + std::string(kSecretPlaceholder);
    authority += "@";
  }
  authority += channel_host_with_port(url, "ntfy");
  if (url.path.empty() || url.path == "/") throw missing("ntfy topic in notification URL");
  return {ipc::ChannelKind::Ntfy, "ntfy://" + authority + url.path + query_suffix(url),
          url.username.empty() ? std::nullopt : url.password};
}

ParsedChannelUrl gotify_url(const ChannelUrl& url) {
  const std::string host = channel_host_with_port(url, "gotify");
  auto segments = channel_path_segments(url, "gotify token");
  std::string secret = segments.back();
  segments.back() = std::string(kSecretPlaceholder);
  std::string path;
  for (const auto& s : segments) path += "/" + s;
  return {ipc::ChannelKind::Gotify, "gotify://" + host + path + query_suffix(url), std::move(secret)};
}

ParsedChannelUrl discord_url(const ChannelUrl& url) {
  if (url.username.empty()) throw missing("discord secret in notification URL");
  if (!url.host) throw missing("discord webhook id host in notification URL");
  return {ipc::ChannelKind::Discord, "discord://" + std::string(kSecretPlaceholder) + "@" + *url.host + query_suffix(url),
          url.username};
}

// The path and query of a webhook usually carry its token, so they are the
// channel's secret: the stored form keeps only scheme, host and port.
ParsedChannelUrl generic_url(const ChannelUrl& url) {
  const std::string base = url.scheme + "://" + channel_host_with_port(url, "generic webhook");
  const std::string path = url.path.empty() ? "/" : url.path;
  const std::string query = query_suffix(url);
  if (path == "/" && query.empty()) return {ipc::ChannelKind::Webhook, base + "/", std::nullopt};
  return {ipc::ChannelKind::Webhook, base + "/" + std::string(kSecretPlaceholder), path.substr(1) + query};
}

}  // namespace

ChannelUrl parse_url(std::string_view text, const std::string& context) {
  // Leading and trailing C0 controls and spaces are no part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::string_view rest(cleaned);
  ChannelUrl url;
  std::size_t i = 0;
  if (rest.empty() || !is_alpha(rest[0])) throw NotifierError::invalid_url(context, "relative URL without a base");
  while (i < rest.size() && (is_alpha(rest[i]) || is_digit(rest[i]) || rest[i] == '+' || rest[i] == '-' || rest[i] == '.')) {
    ++i;
  }
  if (i >= rest.size() || rest[i] != ':') throw NotifierError::invalid_url(context, "relative URL without a base");
  url.scheme = lower(rest.substr(0, i));
  rest.remove_prefix(i + 1);
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    parse_authority(rest.substr(0, slash), url, context);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  url.path = std::string(rest);
  return url;
}

std::string channel_host_with_port(const ChannelUrl& url, const std::string& name) {
  if (!url.host) throw missing(name + " host in notification URL");
  return *url.host + (url.port ? ":" + std::to_string(*url.port) : std::string());
}

std::vector<std::string> channel_path_segments(const ChannelUrl& url, const std::string& name) {
  std::vector<std::string> out;
  std::string_view rest(url.path);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto piece = rest.substr(0, slash);
    if (!piece.empty()) out.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (out.empty()) throw missing(name + " path in notification URL");
  return out;
}

std::string channel_kind_name(ipc::ChannelKind kind) { return json::to_value(kind).get<std::string>(); }

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      out.emplace_back(percent_decode(piece.substr(0, eq), true),
                       eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += platform::form_urlencode(key) + "=" + platform::form_urlencode(value);
  }
  return out;
}

std::optional<std::string> channel_query_value(const ChannelUrl& url, std::string_view key) {
  for (auto& [k, v] : form_pairs(url.query.value_or(""))) {
    if (same_ascii_case_insensitive(k, key)) return v;
  }
  return std::nullopt;
}

ParsedChannelUrl parse_channel_url(std::string_view text) {
  const ChannelUrl url = parse_url(text, "notification");
  if (url.scheme == "telegram") return telegram_url(url);
  if (url.scheme == "ntfy") return ntfy_url(url);
  if (url.scheme == "gotify") return gotify_url(url);
  if (url.scheme == "discord") return discord_url(url);
  if (url.scheme == "generic" || url.scheme == "generic+http" || url.scheme == "generic+https") return generic_url(url);
  if (url.scheme.starts_with("generic+")) {
    throw NotifierError::invalid_input("Unsupported generic notification transport: " + url.scheme);
  }
  throw NotifierError::invalid_input("Unsupported notification URL scheme: " + url.scheme);
}

}  // namespace tidewharf::core::notifier
