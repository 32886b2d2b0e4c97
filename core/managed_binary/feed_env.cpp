/*
 * Builds the feed settings from environment variables, with a default for the API base, the hosts
 * and the helm base. An empty variable counts as unset throughout.
 */
#include "core/managed_binary/feed_env.hpp"

#include <cstdlib>
#include <string>

namespace tidewharf::core::managed_binary {

ReleaseFeedClient read_release_feed_env() {
  ReleaseFeedClient feed;
  const char* base = std::getenv(kReleaseApiBaseEnv);
  feed.api_base = base && *base ? base : kDefaultReleaseApiBase;
  while (feed.api_base.ends_with('/')) feed.api_base.pop_back();
  const char* hosts_env = std::getenv(kReleaseDownloadHostsEnv);
  std::string_view hosts = hosts_env && *hosts_env ? std::string_view(hosts_env) : kDefaultReleaseDownloadHosts;
  while (!hosts.empty()) {
    // Without a comma, substr takes the whole rest and the loop ends below.
    const std::size_t comma = hosts.find(',');
    std::string_view host = hosts.substr(0, comma);
    while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
    while (!host.empty() && host.back() == ' ') host.remove_suffix(1);
    // Empty entries are skipped, so "a,, b" gives "a" and "b". A list of only commas leaves no
    // host at all; the defaults do not return.
    if (!host.empty()) feed.allowed_hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    hosts.remove_prefix(comma + 1);
  }
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) feed.http.ca_file = bundle;
  return feed;
}

std::string read_helm_download_base() {
  const char* base = std::getenv(kHelmDownloadBaseEnv);
  std::string out = base && *base ? base : kDefaultHelmDownloadBase;
  while (out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace tidewharf::core::managed_binary
