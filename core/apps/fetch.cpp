/*
 * Decides whether an address may be fetched and turns a repository address into that of its branch
 * archive. Literal addresses are judged by their bytes; other host names are first compared with
 * localhost and then looked up through a HostResolver, which callers can replace. The first
 * request goes through ensure_public_fetch_url, which throws, and redirects go through
 * private_redirect_guard, which returns a reason to stop. is_private_peer judges an address given
 * as text by the same ranges.
 */
#include "core/apps/fetch.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "core/apps/ascii_text.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::apps {
namespace {

class SystemResolver : public HostResolver {
 public:
  std::vector<IpAddress> resolve(const std::string& name, std::uint16_t port) const override {
    addrinfo hints{};
    // Asks for IPv4 and IPv6 addresses alike, so that neither family escapes the check of the
    // results.
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the same address from being listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw std::runtime_error(gai_strerror(rc));
    // Frees the list on each way out, also when growing the vector throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    std::vector<IpAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (a->ai_family == AF_INET) {
        Ipv4Octets v4{};
        // The socket structure holds the address in network byte order, so a plain copy puts the
        // first octet at index 0.
        std::memcpy(v4.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        addresses.emplace_back(v4);
      } else if (a->ai_family == AF_INET6) {
        Ipv6Bytes v6{};
        std::memcpy(v6.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
        addresses.emplace_back(v6);
      }
    }
    return addresses;
  }
};

// The caller must keep from + 3 within the 16 bytes; the offsets used are 2 and 12.
Ipv4Octets ipv4_at(const Ipv6Bytes& b, std::size_t from) { return {b[from], b[from + 1], b[from + 2], b[from + 3]}; }

// Serves after the scheme was limited to http and https, so anything but https means 80.
std::uint16_t fetch_default_port(const ParsedUrl& url) {
  if (url.port) return *url.port;
  return url.scheme == "https" ? 443 : 80;
}

// A redirect can name other schemes, since the guard does not limit them before the lookup; hence
// the wider choice of ports.
std::uint16_t redirect_default_port(const ParsedUrl& url) {
  if (url.port) return *url.port;
  if (url.scheme == "https" || url.scheme == "wss") return 443;
  if (url.scheme == "ftp") return 21;
  return 80;
}

}  // namespace

const HostResolver& system_resolver() {
  // Built on first use and kept until the program ends, so the returned reference stays valid.
  static const SystemResolver resolver;
  return resolver;
}

bool is_private_ipv4(const Ipv4Octets& a) {
  if (a == Ipv4Octets{0, 0, 0, 0}) return true;
  if (a[0] == 10 || a[0] == 127) return true;
  if (a[0] == 172 && a[1] >= 16 && a[1] <= 31) return true;
  if (a[0] == 192 && a[1] == 168) return true;
  if (a[0] == 169 && a[1] == 254) return true;
  return a[0] == 100 && a[1] >= 64 && a[1] <= 127;
}

// Besides its own ranges, it looks into the forms that carry an IPv4 address and passes those four
// bytes to is_private_ipv4, so a private IPv4 address is recognised in IPv6 notation as well.
bool is_private_ipv6(const Ipv6Bytes& b) {
  bool zero_to_14 = true;
  for (std::size_t i = 0; i < 15; ++i) zero_to_14 = zero_to_14 && b[i] == 0;
  if (zero_to_14 && (b[15] == 0 || b[15] == 1)) return true;
  if (b[0] == 0xfc || b[0] == 0xfd) return true;
  const unsigned first = (static_cast<unsigned>(b[0]) << 8) | b[1];
  const unsigned second = (static_cast<unsigned>(b[2]) << 8) | b[3];
  // The mask keeps the top ten bits, so fe80 through febf match.
  if ((first & 0xffc0) == 0xfe80) return true;
  if (first == 0x0064 && second == 0xff9b) return is_private_ipv4(ipv4_at(b, 12));
  if (first == 0x2002) return is_private_ipv4(ipv4_at(b, 2));
  bool zero_to_9 = true;
  for (std::size_t i = 0; i < 10; ++i) zero_to_9 = zero_to_9 && b[i] == 0;
  if (zero_to_9 && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xff && b[11] == 0xff))) {
    return is_private_ipv4(ipv4_at(b, 12));
  }
  return false;
}

bool is_private_address(const IpAddress& address) {
  if (const auto* v4 = std::get_if<Ipv4Octets>(&address)) return is_private_ipv4(*v4);
  return is_private_ipv6(std::get<Ipv6Bytes>(address));
}

// Works without a lookup. Trailing dots and letter case are ignored, so "LOCALHOST." counts too.
bool is_private_host(const ParsedHost& host) {
  if (const auto* v4 = std::get_if<Ipv4Octets>(&host)) return is_private_ipv4(*v4);
  if (const auto* v6 = std::get_if<Ipv6Bytes>(&host)) return is_private_ipv6(*v6);
  std::string_view name = std::get<DomainHost>(host).name;
  while (name.ends_with('.')) name.remove_suffix(1);
  return lower_ascii(name) == "localhost";
}

bool resolves_to_private_address(const ParsedHost& host, std::uint16_t port, const HostResolver& resolver) {
  if (is_private_host(host)) return true;
  const auto* domain = std::get_if<DomainHost>(&host);
  // A literal address has already been judged in full above and needs no lookup.
  if (domain == nullptr) return false;
  std::vector<IpAddress> addresses;
  try {
    addresses = resolver.resolve(domain->name, port);
  } catch (const std::exception&) {
    // A name that cannot be looked up cannot be fetched either; the
    // request's own failure says so.
    return false;
  }
  // One private address among several is enough, as the name could be reached through that one.
  for (const auto& address : addresses) {
    if (is_private_address(address)) return true;
  }
  return false;
}

// Text that does not parse as an address counts as private, so an unknown peer is refused rather
// than let through.
bool is_private_peer(std::string_view ip_text) {
  const auto address = parse_ip_text(ip_text);
  return !address || is_private_address(*address);
}

// Returns normally when the address may be fetched and throws FetchPolicyError otherwise. Scheme
// and host are checked before the lookup, so a refused scheme causes no name resolution.
void ensure_public_fetch_url(std::string_view url, const HostResolver& resolver) {
  const std::string trimmed = platform::trim_unicode_space(url);
  ParsedUrl parsed;
  try {
    parsed = parse_absolute_url(trimmed);
  } catch (const UrlParseError& e) {
    throw FetchPolicyError("invalid url " + std::string(url) + ": " + e.what());
  }
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    throw FetchPolicyError("unsupported url scheme: " + parsed.scheme);
  }
  if (!parsed.host) throw FetchPolicyError("url has no host: " + std::string(url));
  if (resolves_to_private_address(*parsed.host, fetch_default_port(parsed), resolver)) {
    throw FetchPolicyError("refusing to fetch from private/loopback host: " + std::string(url));
  }
}

// Returns the reason to stop, or nothing to go on. The host is judged before the length of the
// chain, so a private target is reported as such even when the limit is reached too.
std::optional<std::string> private_redirect_guard(std::string_view next_url, const std::vector<std::string>& requested,
                                                  const HostResolver& resolver) {
  std::optional<ParsedUrl> parsed;
  try {
    parsed = parse_absolute_url(next_url);
  } catch (const UrlParseError&) {
    // No host to judge; the client refuses to request it anyway.
  }
  if (parsed && parsed->host && resolves_to_private_address(*parsed->host, redirect_default_port(*parsed), resolver)) {
    return std::string(kRedirectToPrivateHost);
  }
  if (requested.size() < kMaxRequestsPerChain) return std::nullopt;
  return std::string(kTooManyRedirects);
}

// Joins the messages from the outermost error inward, as in "sync failed: download failed:
// timeout". An error that holds no nested one ends the recursion.
std::string format_error_chain(const std::exception& error) {
  std::string text = error.what();
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    text += ": " + format_error_chain(cause);
  } catch (...) {
    text += ": unknown error";
  }
  return text;
}

std::string parse_repo_source_url(std::string_view url, std::string_view branch, const CatalogHosts& hosts,
                                  const HostResolver& resolver) {
  ensure_public_fetch_url(url, resolver);
  std::string_view rest;
  const std::string trimmed = platform::trim_unicode_space(url);
  if (trimmed.size() > 7 && trimmed.starts_with("https://")) {
    rest = std::string_view(trimmed).substr(8);
  } else if (trimmed.starts_with("http://")) {
    rest = std::string_view(trimmed).substr(7);
  } else {
    throw FetchPolicyError("unsupported url scheme: " + std::string(url));
  }
  while (rest.ends_with('/')) rest.remove_suffix(1);
  std::vector<std::string_view> pieces;
  // Stops after three pieces, so whatever follows the repository, such as "/tree/main", is
  // ignored.
  for (std::size_t start = 0; pieces.size() < 3;) {
    const std::size_t slash = rest.find('/', start);
    pieces.push_back(rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() < 3) throw FetchPolicyError("cannot parse owner/repo from: " + std::string(url));
  const std::string host(pieces[0]);
  const std::string owner(pieces[1]);
  std::string_view repo_view = pieces[2];
  while (repo_view.ends_with(".git")) repo_view.remove_suffix(4);
  const std::string repo(repo_view);
  if (host.empty() || owner.empty() || repo.empty()) {
    throw FetchPolicyError("cannot parse owner/repo from: " + std::string(url));
  }
  const std::string b(branch);
  if (host == hosts.github_web_host) {
    return "https://" + hosts.github_archive_host + "/" + owner + "/" + repo + "/tar.gz/refs/heads/" + b;
  }
  // The dot makes the label match as a whole first part of the host name, not as the start of a
  // longer word.
  if (host.starts_with(hosts.gitlab_label + ".")) {
    return "https://" + host + "/" + owner + "/" + repo + "/-/archive/" + b + "/" + repo + "-" + b + ".tar.gz";
  }
  // Any other host is addressed with the plain "/archive/" path.
  return "https://" + host + "/" + owner + "/" + repo + "/archive/" + b + ".tar.gz";
}

}  // namespace tidewharf::core::apps
