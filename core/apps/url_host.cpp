/*
 * Splits an absolute URL into scheme, host and port, and turns the host of a special scheme into a
 * name, four IPv4 bytes or sixteen IPv6 bytes. parse_absolute_url cuts the text up and passes the
 * host to parse_special_host, which sends a bracketed host to parse_ipv6. Other hosts are
 * percent-decoded, converted to ASCII, checked for forbidden bytes and only then read as IPv4 or a
 * name, because the later steps must see the host in its final form. Failures are thrown as
 * UrlParseError; parse_ip_text stands apart and returns nullopt.
 */
#include "core/apps/url_host.hpp"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/apps/ascii_text.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {
namespace {

bool url_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool url_is_digit(char c) { return c >= '0' && c <= '9'; }
bool url_is_hex(char c) { return url_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked c with url_is_hex. Setting bit 0x20 folds upper case to lower, so
// 'F' gives 'f' - 'a' + 10 = 15.
int url_hex_value(char c) {
  if (url_is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A % without two hex digits after it stays as it is: %41 becomes A (4 * 16 + 1 = 65), while
    // %4 at the end is copied through.
    if (text[i] == '%' && i + 2 < text.size() && url_is_hex(text[i + 1]) && url_is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(url_hex_value(text[i + 1]) * 16 + url_hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// One part of an IPv4 address in decimal, octal (leading 0) or hexadecimal
// (0x) form; none when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = -1;
    if (radix == 16 && url_is_hex(c)) digit = url_hex_value(c);
    if (radix == 10 && url_is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    // Anything this large is refused later; stop before it overflows.
    if (value > (std::uint64_t{1} << 40)) return value;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    // Empty parts are kept, so a..b gives three parts, and even empty text gives one part, which
    // lets callers use back().
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit parts are caught before ipv4_number, which refuses 09 as bad octal; such a host must
  // go to parse_ipv4 and fail there, not pass as a name.
  if (!last.empty() && std::all_of(last.begin(), last.end(), url_is_digit)) return true;
  return ipv4_number(last).has_value();
}

Ipv4Octets parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) throw UrlParseError("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) throw UrlParseError("invalid IPv4 address");
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) throw UrlParseError("invalid IPv4 address");
  }
  // The last part fills all the bytes the earlier parts leave: with n parts it has 5 - n bytes.
  // For 127.1 the limit is 2^24 and the value is 1 + (127 << 24), that is 127.0.0.1. At most four
  // parts get this far, so neither shift count goes negative.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) throw UrlParseError("invalid IPv4 address");
  std::uint64_t value = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// The address inside the brackets, with "::" compression and a dotted IPv4
// tail.
Ipv6Bytes parse_ipv6(std::string_view in) {
  const auto fail = [] { return UrlParseError("invalid IPv6 address"); };
  // piece is the index of the next 16-bit group to write. compress is the index just after the ::,
  // where the groups to be moved to the end begin; the :: itself counts as one group.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  const auto end = [&](std::size_t i) { return i >= in.size(); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') throw fail();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!end(p)) {
    // Keeps the writes to address inside its eight entries.
    if (piece == 8) throw fail();
    if (at(p) == ':') {
      if (compress) throw fail();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && !end(p) && url_is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(url_hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !end(p)) {
      if (length == 0) throw fail();
      // The digits were read as hex, so step back and read them again as decimal.
      p -= static_cast<std::size_t>(length);
      // A dotted tail takes two groups, so it can start at group 6 at the latest.
      if (piece > 6) throw fail();
      int seen = 0;
      while (!end(p)) {
        std::optional<unsigned> part;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            throw fail();
          }
        }
        if (end(p) || !url_is_digit(at(p))) throw fail();
        while (!end(p) && url_is_digit(at(p))) {
          const unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            throw fail();
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) throw fail();
          ++p;
        }
        // Two decimal parts share a group: 127.0 gives 0x7f * 0x100 + 0 = 0x7f00.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) throw fail();
      break;
    }
    if (at(p) == ':' && !end(p)) {
      ++p;
      if (end(p)) throw fail();
    } else if (!end(p)) {
      throw fail();
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the groups after the :: to the end, last one first; the zeros they swap with fill the
    // gap. For ::1 the 1 sits at index 1, compress is 1 and piece is 2, so one swap puts it at
    // index 7.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    throw fail();
  }
  Ipv6Bytes bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(address[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(address[i]);
  }
  return bytes;
}

std::string domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string lowered = lower_ascii(domain);
  // Plain ASCII needs only lower case, but a name containing xn-- goes through libidn2 as well.
  if (ascii && lowered.find("xn--") == std::string::npos) return lowered;
  char* out = nullptr;
  // With nontransitional processing a sharp s keeps its own encoding and is not turned into ss.
  // The library allocates out, so it is copied before idn2_free.
  const int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) {
    if (ascii) return lowered;  // an A-label libidn2 declines still names the same host
    throw UrlParseError("invalid international domain name");
  }
  std::string result(out);
  idn2_free(out);
  return lower_ascii(result);
}

}  // namespace

ParsedHost parse_special_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) throw UrlParseError("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string decoded = platform::utf8_lossy(percent_decode(input));
  const std::string ascii = domain_to_ascii(decoded);
  if (ascii.empty()) throw UrlParseError("empty host");
  for (char c : ascii) {
    // Runs on the decoded text, so a%2Fb is refused for its slash. Decoding happens once, and a %
    // left over, as from %2541, is refused as well.
    if (forbidden_domain_byte(static_cast<unsigned char>(c))) throw UrlParseError("invalid domain character");
  }
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return DomainHost{ascii};
}

ParsedUrl parse_absolute_url(std::string_view raw) {
  // Leading and trailing controls and blanks go; tabs and line breaks
  // inside are dropped, as a browser does.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string text;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }
  if (text.empty() || !url_is_alpha(text[0])) throw UrlParseError("relative URL without a base");
  std::size_t colon = 1;
  while (colon < text.size() && (url_is_alpha(text[colon]) || url_is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon >= text.size() || text[colon] != ':') throw UrlParseError("relative URL without a base");
  ParsedUrl url;
  url.scheme = lower_ascii(std::string_view(text).substr(0, colon));
  std::string_view rest = std::string_view(text).substr(colon + 1);
  const bool special = is_special_scheme(url.scheme);
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return url;  // no authority: a URL such as mailto:x
  }
  const std::string_view stops = special ? "/\\?#" : "/?#";
  std::string_view authority = rest.substr(0, rest.find_first_of(stops));
  // The last @ ends the credentials, so u@v@h gives h.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) throw UrlParseError("invalid credentials");
  }
  std::string_view host_text = authority;
  std::string_view port_text;
  bool has_port = false;
  // The search for the port starts at the closing bracket, past the colons of the address: in
  // [::1]:80 it starts at index 4 and finds index 5. Without a closing bracket no port is split
  // off, and for a special scheme parse_special_host then refuses the text.
  const std::size_t bracket_end = authority.starts_with('[') ? authority.find(']') : 0;
  const std::size_t port_colon =
      bracket_end == std::string_view::npos ? std::string_view::npos : authority.find(':', bracket_end);
  if (port_colon != std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
    has_port = true;
  }
  // A colon with nothing after it leaves port unset, and no default for the scheme is filled in.
  if (has_port && !port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), url_is_digit)) throw UrlParseError("invalid port number");
    std::uint64_t port = 0;
    for (char c : port_text) {
      port = port * 10 + static_cast<std::uint64_t>(c - '0');
      if (port > 65535) throw UrlParseError("invalid port number");
    }
    url.port = static_cast<std::uint16_t>(port);
  }
  if (url.scheme == "file") {
    if (!host_text.empty()) url.host = parse_special_host(host_text);
    return url;
  }
  if (host_text.empty()) {
    if (special) throw UrlParseError("empty host");
    return url;
  }
  if (special) {
    url.host = parse_special_host(host_text);
  } else {
    url.host = DomainHost{std::string(host_text)};
  }
  return url;
}

std::optional<IpAddress> parse_ip_text(std::string_view text) {
  // inet_pton needs a terminating NUL, which a string_view does not promise. For IPv4 it takes
  // only four decimal parts, so 127.1 gives none here, and it writes network byte order, the order
  // parse_ipv4 and parse_ipv6 use too.
  const std::string copy(text);
  Ipv4Octets v4{};
  if (inet_pton(AF_INET, copy.c_str(), v4.data()) == 1) return v4;
  Ipv6Bytes v6{};
  if (inet_pton(AF_INET6, copy.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

}  // namespace tidewharf::core::apps
