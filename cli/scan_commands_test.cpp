// The trivy and hub commands end to end: the program, a daemon it starts,
// the scanner's scripted stand-in in the data folder and a Docker Hub
// stand-in.

#include <gtest/gtest.h>

#include "cli/process_test_support.hpp"
#include "core/managed_binary/feed_test_support.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/scripted_trivy.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using test::error_line;

TEST(ScanCommands, ScanDirAndRemoveThroughTheDaemon) {
  CliHome home;
  // One finding on stdout and one log line on stderr, so the checks below can tell which scanner
  // stream ends up where.
  testing::ScriptedTrivy trivy(home.data_dir(),
                               {{"stderr", {"Detected OS: alpine"}},
                                {"stdout", R"x({"Results":[{"Target":"img (alpine 3.19)","Vulnerabilities":[)x"
                                           R"x({"VulnerabilityID":"CVE-1","Severity":"HIGH","PkgName":"zlib",)x"
                                           R"x("InstalledVersion":"1.2"}]}]})x"}});
  const auto pretty = home.run({"trivy", "scan", "tw-test-image", "--pretty"});
  ASSERT_EQ(pretty.status, 0) << pretty.err;
  // The scanner's stderr line comes back as progress on the program's own stderr, behind a phase
  // label, which leaves stdout to the result table.
  EXPECT_EQ(pretty.err, "[analyzing] Detected OS: alpine\n");
  // The run of spaces is the padding of the target column, so this check also fixes the table's
  // layout.
  EXPECT_NE(pretty.out.find("img (alpine 3.19)                                HIGH       CVE-1"), std::string::npos)
      << pretty.out;
  EXPECT_NE(pretty.out.find("\nTotal vulnerabilities: 1\n"), std::string::npos) << pretty.out;
  // The image name reaches the scanner as its last argument.
  EXPECT_EQ(trivy.argv()->back(), "tw-test-image");

  // The output is valid JSON, but exit status 1 still makes the scan fail: stdout stays empty and
  // the error line on stderr carries the code.
  trivy.set_script({{"stdout", "{}"}, {"exit", 1}});
  const auto failed = home.run({"trivy", "scan", "tw-test-image"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(error_line(failed).value("code", ""), "trivy_exit_non_zero") << failed.err;

  const auto dir = home.run({"trivy", "dir"});
  EXPECT_EQ(dir.out, (home.data_dir() / "trivy").string() + "\n") << dir.err;

  // Without --yes the command fails with a message that names the missing flag.
  const auto refused = home.run({"trivy", "remove"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(error_line(refused).value("message", ""), "trivy remove requires --yes");
}

// The scanner's whole life from the command line: installed from the
// release feed, reported, used on the test image and removed.
TEST(ScanCommands, InstallStatusScanAndRemoveFromTheReleaseFeed) {
  CliHome home;
  core::managed_binary::ScannerRelease release;
  release.publish_scanner();
  // All three variables are set before the first run, so that the program and the daemon it starts
  // can inherit them. The first two point release lookups and downloads at the local feed.
  home.set_env("TIDEWHARF_RELEASE_API_BASE", release.feed_.web_base());
  home.set_env("TIDEWHARF_RELEASE_DOWNLOAD_HOSTS", release.feed_.web_host() + "," + release.feed_.asset_host());
  // OpenSSL reads its CA certificates from this file, which lets TLS connections to the feed
  // verify against the feed's own authority.
  home.set_env("SSL_CERT_FILE", release.feed_.ca_file().string());
  const std::string installed_path = (home.data_dir() / "trivy" / "trivy").string();

  const auto installed = home.run({"trivy", "install"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  // The result alone goes to stdout; the progress lines checked next go to stderr.
  EXPECT_EQ(installed.out, "installed " + installed_path + " (0.58.1)\n");
  // Resolving must be the first step reported. The checksum step may come anywhere after it, so it
  // is only searched for.
  EXPECT_TRUE(installed.err.starts_with("resolving trivy release\n")) << installed.err;
  EXPECT_NE(installed.err.find("verifying trivy checksum\n"), std::string::npos) << installed.err;

  const auto status = home.run({"trivy", "status", "--pretty"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "Installed:    true\nVersion:      0.58.1\nUpdate avail: false\nInstall path: " +
                            installed_path + "\n");

  // Set up only after install and status have been checked, so those two steps deal with the
  // published release. The scan then gets an empty Results array, which prints as a notice instead
  // of a table.
  testing::ScriptedTrivy trivy(home.data_dir(), {{"stdout", R"({"Results":[]})"}});
  const auto scanned = home.run({"trivy", "scan", "tw-test-image", "--pretty"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_EQ(scanned.out, "(no scan results)\n");
  EXPECT_EQ(home.run({"trivy", "dir"}).out, (home.data_dir() / "trivy").string() + "\n");

  // A refused removal must also leave the installed file in place, so both the status and the disk
  // are checked before the confirmed run.
  EXPECT_EQ(home.run({"trivy", "remove"}).status, 1);
  EXPECT_TRUE(std::filesystem::exists(installed_path)) << "refused without --yes";
  const auto removed = home.run({"trivy", "remove", "--yes"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "trivy removed\n");
  EXPECT_FALSE(std::filesystem::exists(installed_path));
  // Status still answers after the removal, now reporting that nothing is installed.
  const auto after = home.run({"trivy", "status", "--pretty"});
  EXPECT_TRUE(after.out.starts_with("Installed:    false\n")) << after.out;
}

TEST(ScanCommands, HubSearchAndTagsAgainstTheHubStandIn) {
  // Replies are keyed by method and path without the query; the query strings are checked at the
  // end from the recorded requests.
  testing::NotificationReceiver hub({
      {"GET /search/repositories/",
       {200, R"({"count":1,"results":[{"repo_name":"library/nginx","star_count":20000,"pull_count":1000}]})"}},
      {"GET /repositories/library/nginx/tags/", {200, R"({"results":[{"name":"1.25","full_size":42}]})"}},
  });
  CliHome home;
  home.set_env("TIDEWHARF_HUB_BASE_URL", hub.base_url());
  const auto search = home.run({"hub", "search", "nginx", "--pretty"});
  ASSERT_EQ(search.status, 0) << search.err;
  EXPECT_EQ(search.out,
            "NAME                                        STARS          PULLS\n"
            "library/nginx                               20000           1000\n");
  // Without --pretty the reply is JSON, in which the hub's full_size has become fullSize.
  const auto tags = home.run({"hub", "tags", "library/nginx"});
  ASSERT_EQ(tags.status, 0) << tags.err;
  EXPECT_EQ(json::parse(tags.out)["results"][0]["fullSize"], 42);
  // A name without a namespace is turned down before the hub is asked: the count of two requests
  // below covers just the search and the first tags call.
  const auto bare = home.run({"hub", "tags", "nginx"});
  EXPECT_EQ(error_line(bare).value("message", ""), "expected <namespace>/<name>, got nginx");
  const auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Neither command gave paging options, so page 1, a page size of 25 and, for tags, the ordering
  // are defaults.
  EXPECT_EQ(requests[0].target, "/search/repositories/?query=nginx&page=1&page_size=25");
  EXPECT_EQ(requests[1].target, "/repositories/library/nginx/tags/?page=1&page_size=25&ordering=last_updated");
}

}  // namespace
}  // namespace tidewharf::cli
