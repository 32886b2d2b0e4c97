/*
 * Checks the feed settings and the helm base against chosen environments. Each row sets its
 * variables, reads the settings afresh and compares every value read.
 */
#include "core/managed_binary/feed_env.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_env.hpp"

namespace tidewharf::core::managed_binary {
namespace {

using testing::ScopedEnv;

TEST(ManagedBinaryFeedEnv, ReleaseFeedFromTheEnvironment) {
  struct Case {
    // Three states matter: no value, an empty string and a text. The first two must give the same
    // defaults.
    std::optional<std::string> base, hosts, bundle;
    std::string expected_base;
    std::vector<std::string> expected_hosts;
    std::string expected_bundle;
  };
  // The second row covers the host list's edge cases: blanks around an entry, an empty entry
  // between two commas, and ports that have to survive.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "https://api.github.com", {"github.com", "objects.githubusercontent.com"}, ""},
      {"https://127.0.0.1:8443/", " 127.0.0.1:8443 ,, localhost:9443", "/tmp/ca.pem", "https://127.0.0.1:8443",
       {"127.0.0.1:8443", "localhost:9443"}, "/tmp/ca.pem"},
      {"", "", "", "https://api.github.com", {"github.com", "objects.githubusercontent.com"}, ""},
  };
  for (const auto& c : cases) {
    // Named objects, because the values must stay in place until the settings have been read.
    ScopedEnv base(kReleaseApiBaseEnv, c.base);
    ScopedEnv hosts(kReleaseDownloadHostsEnv, c.hosts);
    ScopedEnv bundle("SSL_CERT_FILE", c.bundle);
    const auto feed = read_release_feed_env();
    EXPECT_EQ(feed.api_base, c.expected_base);
    EXPECT_EQ(feed.allowed_hosts, c.expected_hosts) << c.hosts.value_or("(unset)");
    EXPECT_EQ(feed.http.ca_file, c.expected_bundle);
  }
}

TEST(ManagedBinaryFeedEnv, HelmDownloadBase) {
  // The two closing slashes show that all of them are dropped, not just one.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "https://get.helm.sh"}, {"", "https://get.helm.sh"}, {"https://127.0.0.1:9443//", "https://127.0.0.1:9443"}};
  for (const auto& [env, expected] : cases) {
    ScopedEnv base(kHelmDownloadBaseEnv, env);
    EXPECT_EQ(read_helm_download_base(), expected);
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
