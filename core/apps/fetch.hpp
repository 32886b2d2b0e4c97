#pragma once

// Which addresses the app catalogue may download from: http and https URLs
// whose host is neither this machine nor a private, shared or link-local
// network, nor a name that resolves to one. Applied to every source address,
// to every stack file address, to every redirect and, in the catalogue
// client, to the address each connection actually reached.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/catalog_hosts.hpp"
#include "core/apps/url_host.hpp"

namespace tidewharf::core::apps {

// Looks a name up; the addresses in the resolver's order. Throws
// std::runtime_error when the lookup fails. Blocks: call it off the
// runtime's threads.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual std::vector<IpAddress> resolve(const std::string& name, std::uint16_t port) const = 0;
};

// getaddrinfo, every address family.
const HostResolver& system_resolver();

// A refused or unreadable address; the text is the source's sync error.
class FetchPolicyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kRedirectToPrivateHost = "refusing to follow redirect to private/loopback host";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
// Requests of one chain, the first counted: nine redirects at most.
inline constexpr std::size_t kMaxRequestsPerChain = 10;

bool is_private_ipv4(const Ipv4Octets& address);
bool is_private_ipv6(const Ipv6Bytes& address);
bool is_private_address(const IpAddress& address);
// The literal form alone, without a lookup.
bool is_private_host(const ParsedHost& host);
// A lookup that fails counts as public.
bool resolves_to_private_address(const ParsedHost& host, std::uint16_t port,
                                 const HostResolver& resolver = system_resolver());
// A connection's remote end as the operating system writes it; text that is
// no address is refused too.
bool is_private_peer(std::string_view ip_text);

// Throws FetchPolicyError; may block on a lookup.
void ensure_public_fetch_url(std::string_view url, const HostResolver& resolver = system_resolver());

// The decision on one redirect: none to follow it, else the refusal.
// `requested` holds the chain's URLs requested so far, the first included.
std::optional<std::string> private_redirect_guard(std::string_view next_url, const std::vector<std::string>& requested,
                                                  const HostResolver& resolver = system_resolver());

// The error's text, then ": " and the text of each nested cause in turn.
std::string format_error_chain(const std::exception& error);

// The .tar.gz address of one branch of a repository source. Throws
// FetchPolicyError with the policy's text, "unsupported url scheme: {}" or
// "cannot parse owner/repo from: {}".
std::string parse_repo_source_url(std::string_view url, std::string_view branch, const CatalogHosts& hosts = {},
                                  const HostResolver& resolver = system_resolver());

}  // namespace tidewharf::core::apps
