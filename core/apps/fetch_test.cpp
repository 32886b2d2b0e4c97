/*
 * Checks the download address policy, the redirect guard and the building of repository archive
 * addresses. Lookups go to a table of names instead of the system resolver, so the results do not
 * depend on the network. Policy cases mostly run through policy_refusal, which turns a thrown
 * FetchPolicyError into its text, so accepted and refused URLs can be compared as plain values.
 * The table also records its lookups, which shows when an address was judged by its literal form
 * alone.
 */
#include "core/apps/fetch.hpp"

#include <gtest/gtest.h>

#include <map>
#include <exception>
#include <optional>

namespace tidewharf::core::apps {
namespace {

// Names the tests decide about; every other name fails to resolve.
class TableResolver : public HostResolver {
 public:
  // Matched exactly, so a key must be the name as the policy hands it over: lower case and in
  // ASCII form.
  std::map<std::string, std::vector<IpAddress>> names;
  // One "name:port" entry for each lookup in call order, failed ones included, since the entry is
  // added before the search. Mutable because the interface's resolve is const.
  mutable std::vector<std::string> asked;
  std::vector<IpAddress> resolve(const std::string& name, std::uint16_t port) const override {
    asked.push_back(name + ":" + std::to_string(port));
    const auto found = names.find(name);
    if (found == names.end()) throw std::runtime_error("Name or service not known");
    return found->second;
  }
};

TableResolver policy_resolver() {
  TableResolver r;
  r.names["public.example"] = {Ipv4Octets{93, 184, 216, 34}};
  // One private address among several must be enough to refuse the name, whatever its position;
  // here it comes second.
  r.names["mixed.example"] = {Ipv4Octets{93, 184, 216, 34}, Ipv4Octets{10, 1, 2, 3}};
  r.names["gitlab.mixed.example"] = r.names["mixed.example"];
  // 0xfd shares its top seven bits with 0xfc, which puts the address in the unique local range
  // fc00::/7.
  r.names["v6.example"] = {Ipv6Bytes{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  r.names["app.localhost"] = {Ipv4Octets{127, 0, 0, 1}};
  return r;
}

// Empty means the URL was accepted. Only FetchPolicyError is caught; another exception type
// escapes and fails the test.
std::optional<std::string> policy_refusal(std::string_view url, const HostResolver& resolver) {
  try {
    ensure_public_fetch_url(url, resolver);
    return std::nullopt;
  } catch (const FetchPolicyError& e) {
    return std::string(e.what());
  }
}

TEST(FetchPolicy, AddressesAreJudgedAsTheParserReadsThem) {
  struct Case {
    std::string url;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"https://127.1/x", true},
      {"https://0x7f.1/x", true},
      {"http://2130706433/", true},
      {"http://0177.0.0.1/", true},
      {"https://LOCALHOST./", true},
      {"https://localhost../", true},
      {"http://0.0.0.0/", true},
      {"http://0.0.0.1/", false},
      {"http://100.63.255.255/", false},
      {"http://100.64.0.1/", true},
      {"http://100.127.255.255/", true},
      {"http://100.128.0.1/", false},
      {"http://172.15.0.1/", false},
      {"http://172.16.0.1/", true},
      {"http://172.31.255.255/", true},
      {"http://172.32.0.1/", false},
      {"http://192.168.4.4/", true},
      {"http://169.254.169.254/", true},
      {"http://198.51.100.7/", false},
      {"http://[::1]/", true},
      {"http://[::]/", true},
      {"http://[::ffff:10.0.0.1]/", true},
      {"http://[::10.0.0.1]/", true},
      {"http://[2002:a00:1::]/", true},
      {"http://[64:ff9b::7f00:1]/", true},
      {"http://[64:ff9b:1::a00:1]/", true},
      {"http://[fe80::1]/", true},
      {"http://[fc00::1]/", true},
      {"http://[fec0::1]/", false},
      {"http://[ff02::1]/", false},
      {"http://[2001:db8::1]/", false},
      {"https://%31%32%37.0.0.1/", true},
      {"  https://public.example/c.json \n", false},
      {"HTTPS://public.example/", false},
      {"https://mixed.example/", true},
      {"https://v6.example/", true},
      {"https://app.localhost/", true},
      {"https://no-such-name.example/", false},
      {"https://public.example\\@127.0.0.1/o/r", false},
      {"https://user@127.0.0.1/", true},
  };
  const TableResolver resolver = policy_resolver();
  for (const auto& c : cases) {
    const auto refusal = policy_refusal(c.url, resolver);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.url << " -> " << refusal.value_or("accepted");
    // The second condition keeps an unexpected acceptance from dereferencing an empty optional;
    // the check above has already reported it.
    if (c.refused && refusal) {
      // The text quotes the URL as it was given, not the normalised host.
      EXPECT_EQ(*refusal, "refusing to fetch from private/loopback host: " + c.url);
    }
  }
}

TEST(FetchPolicy, RefusalTexts) {
  const TableResolver resolver = policy_resolver();
  EXPECT_EQ(policy_refusal("ftp://public.example/x", resolver), "unsupported url scheme: ftp");
  // The leading space is kept in the quoted URL, hence two spaces after "url".
  EXPECT_EQ(policy_refusal(" catalog.json", resolver), "invalid url  catalog.json: relative URL without a base");
  EXPECT_EQ(policy_refusal("https:///", resolver), "invalid url https:///: empty host");
  EXPECT_EQ(policy_refusal("mailto:a@b", resolver), "unsupported url scheme: mailto");
  EXPECT_EQ(policy_refusal("https://[::1/", resolver), "invalid url https://[::1/: invalid IPv6 address");
  EXPECT_EQ(policy_refusal("https://1.2.3.4.5/", resolver), "invalid url https://1.2.3.4.5/: invalid IPv4 address");
  EXPECT_EQ(policy_refusal("https://h:99999/", resolver), "invalid url https://h:99999/: invalid port number");
}

TEST(FetchPolicy, LooksUpOnlyNamesWithTheEffectivePort) {
  TableResolver resolver = policy_resolver();
  ensure_public_fetch_url("https://public.example/a", resolver);
  ensure_public_fetch_url("http://public.example:8080/a", resolver);
  ensure_public_fetch_url("http://198.51.100.7/a", resolver);
  EXPECT_THROW(ensure_public_fetch_url("http://LOCALHOST./", resolver), FetchPolicyError);
  // The numeric host and LOCALHOST leave no entry, so both were decided without a lookup. 443
  // comes from the https scheme, 8080 from the URL.
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"public.example:443", "public.example:8080"}));
}

TEST(FetchPolicy, InternationalNamesAreLookedUpInAsciiForm) {
  TableResolver resolver;
  resolver.names["xn--bcher-kva.example"] = {Ipv4Octets{10, 0, 0, 9}};
  // The literal is split because a hex escape takes in every hex digit after it, and the "c" of
  // "cher" is one.
  EXPECT_TRUE(policy_refusal("https://B\xc3\xbc" "cher.example/", resolver).has_value());
  EXPECT_EQ(resolver.asked, (std::vector<std::string>{"xn--bcher-kva.example:443"}));
}

TEST(FetchPolicy, RedirectGuardRefusesPrivateHostsAndTheTenthRedirect) {
  const TableResolver resolver = policy_resolver();
  std::vector<std::string> chain = {"https://public.example/0"};
  // At step i the chain holds i URLs, so sizes 1 to 9 still allow a redirect. After the loop it
  // holds 10, which is kMaxRequestsPerChain.
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(private_redirect_guard("https://public.example/" + std::to_string(i), chain, resolver), std::nullopt);
    EXPECT_EQ(private_redirect_guard("http://127.0.0.1/", chain, resolver),
              "refusing to follow redirect to private/loopback host");
    chain.push_back("https://public.example/" + std::to_string(i));
  }
  EXPECT_EQ(private_redirect_guard("https://public.example/10", chain, resolver), "too many redirects");
  // The guard leaves the scheme to the client.
  EXPECT_EQ(private_redirect_guard("ftp://public.example/", {"x"}, resolver), std::nullopt);
}

TEST(FetchPolicy, ErrorChainJoinsEveryCause) {
  try {
    try {
      try {
        throw std::runtime_error("connection reset");
      } catch (...) {
        // throw_with_nested stores the exception being handled, so it has to be called inside the
        // catch block. The innermost cause is thrown first and printed last.
        std::throw_with_nested(std::runtime_error("body read failed"));
      }
    } catch (...) {
      std::throw_with_nested(std::runtime_error("request failed"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(format_error_chain(e), "request failed: body read failed: connection reset");
  }
  EXPECT_EQ(format_error_chain(std::runtime_error("alone")), "alone");
}

TEST(RepoSourceUrl, BuildsTheBranchArchiveAddress) {
  const TableResolver resolver = policy_resolver();
  CatalogHosts hosts;
  hosts.github_web_host = "public.example";
  hosts.github_archive_host = "archive.example";
  struct Case {
    std::string url;
    std::string expected;
  };
  // An empty expectation stands for a refusal. The branch comes from the argument, so "/tree/dev"
  // in the URL has no effect, and the result is https even for an http source. The port is kept.
  // gitlab.ok.example is not in the table, so its failed lookup lets it through.
  const std::vector<Case> cases = {
      {"https://public.example/o/r.git.git/", "https://archive.example/o/r/tar.gz/refs/heads/main"},
      {"http://gitlab.mixed.example/o/r/-/tree/x", ""},
      {"http://gitlab.ok.example/grp/app", "https://gitlab.ok.example/grp/app/-/archive/main/app-main.tar.gz"},
      {"http://198.51.100.7:8443/o/r/tree/dev", "https://198.51.100.7:8443/o/r/archive/main.tar.gz"},
  };
  for (const auto& c : cases) {
    if (c.expected.empty()) {
      EXPECT_THROW(parse_repo_source_url(c.url, "main", hosts, resolver), FetchPolicyError) << c.url;
    } else {
      EXPECT_EQ(parse_repo_source_url(c.url, "main", hosts, resolver), c.expected);
    }
  }
}

TEST(RepoSourceUrl, RefusalTexts) {
  const TableResolver resolver = policy_resolver();
  const auto text = [&](std::string_view url) {
    try {
      return parse_repo_source_url(url, "main", {}, resolver);
    } catch (const FetchPolicyError& e) {
      return std::string(e.what());
    }
  };
  // The prefix check here is case-sensitive and quotes the whole URL, unlike
  // ensure_public_fetch_url, which accepts an upper-case scheme and names the scheme alone.
  EXPECT_EQ(text("HTTPS://public.example/o/r"), "unsupported url scheme: HTTPS://public.example/o/r");
  EXPECT_EQ(text("https://public.example/o/"), "cannot parse owner/repo from: https://public.example/o/");
  // Removing the ".git" suffix leaves an empty repository name, which counts as missing.
  EXPECT_EQ(text("https://public.example/o/.git"), "cannot parse owner/repo from: https://public.example/o/.git");
  EXPECT_EQ(text("https://127.1/o/r"), "refusing to fetch from private/loopback host: https://127.1/o/r");
}

}  // namespace
}  // namespace tidewharf::core::apps
