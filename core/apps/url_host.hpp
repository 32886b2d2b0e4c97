#pragma once

// The parts of an absolute URL that the fetch policy decides on: the
// scheme, the host and the port, read the way browsers read them (so
// "127.1", "0x7f.1" and "2130706433" are all the loopback address, a
// backslash ends the host of an http URL, and international names are
// converted to their ASCII form).

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tidewharf::core::apps {

struct DomainHost {
  // Lower case ASCII (the IDNA form of an international name).
  std::string name;
  friend bool operator==(const DomainHost&, const DomainHost&) = default;
};
using Ipv4Octets = std::array<std::uint8_t, 4>;
using Ipv6Bytes = std::array<std::uint8_t, 16>;
using ParsedHost = std::variant<DomainHost, Ipv4Octets, Ipv6Bytes>;
using IpAddress = std::variant<Ipv4Octets, Ipv6Bytes>;

struct ParsedUrl {
  // Lower case.
  std::string scheme;
  std::optional<ParsedHost> host;
  std::optional<std::uint16_t> port;
};

// The parser's description of what is wrong ("relative URL without a
// base", "empty host", "invalid IPv4 address", ...).
class UrlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws UrlParseError.
ParsedUrl parse_absolute_url(std::string_view text);
// The host of a URL with a scheme such as http (percent-decoded, IDNA,
// every IPv4 number form, bracketed IPv6). Throws UrlParseError.
ParsedHost parse_special_host(std::string_view input);
// A numeric address as the operating system writes it ("10.0.0.1",
// "::ffff:127.0.0.1"); none for anything else.
std::optional<IpAddress> parse_ip_text(std::string_view text);

}  // namespace tidewharf::core::apps
