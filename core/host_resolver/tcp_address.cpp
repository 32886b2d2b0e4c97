/*
 * Normalizes engine addresses to HTTP URLs and decides whether such an address points at this
 * machine. The locality check normalizes first, extracts the host with a small URL parser, then
 * compares it with "localhost" and the loopback ranges. It works on text alone and does no name
 * lookup, so another name that resolves to loopback counts as not local.
 */
#include "core/host_resolver/tcp_address.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace tidewharf::core::host_resolver {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The host of an http(s) URL as a URL parser hands it out, or nullopt when
// the URL does not parse or has no host.
std::optional<std::string> url_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  auto rest = url.substr(scheme_end + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user information, so an '@' inside a password does not cut the host
  // short.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  if (starts_with(authority, "[")) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay part of the host; url_host_is_local strips them before parsing the IPv6
    // text.
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    // The first colon splits host from port. Without one, colon is npos and substr takes the whole
    // authority.
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  // Five digits at most keep value at or below 99999, so it cannot overflow; "70000" passes here
  // but fails the 65535 check. An empty port is accepted and leaves value at 0.
  if (port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return std::string(host);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string normalize_tcp_host_url(std::string_view address) {
  if (starts_with(address, "http://") || starts_with(address, "https://")) {
    return std::string(address);
  }
  if (starts_with(address, "tcp://")) return "http://" + std::string(address.substr(6));
  return "http://" + std::string(address);
}

bool url_host_is_local(std::string_view address) {
  auto host = url_host(normalize_tcp_host_url(address));
  if (!host) return false;
  if (equals_ignoring_case(*host, "localhost")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host->c_str(), &v4) == 1) {
    // The address arrives in network byte order, so ntohl is needed before the shift picks the
    // first octet: 0x7F000001 >> 24 is 127. The whole 127 block counts as local.
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  // A URL writes an IPv6 host in brackets ("tcp://[::1]:2375").
  std::string v6_text = *host;
  // Requiring more than two characters leaves "[]" as it is, and it then fails to parse as IPv6.
  if (v6_text.size() > 2 && v6_text.front() == '[' && v6_text.back() == ']') {
    v6_text = v6_text.substr(1, v6_text.size() - 2);
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, v6_text.c_str(), &v6) == 1) {
    return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  }
  return false;
}

}  // namespace tidewharf::core::host_resolver
