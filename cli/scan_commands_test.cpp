// The trivy and hub commands end to end: the program, a daemon it starts,
// the scanner's scripted stand-in in the data folder and a Docker Hub
// stand-in.

#include <gtest/gtest.h>

#include "cli/process_test_support.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/scripted_trivy.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using test::error_line;

TEST(ScanCommands, ScanDirAndRemoveThroughTheDaemon) {
  CliHome home;
  testing::ScriptedTrivy trivy(home.data_dir(),
                               {{"stderr", {"Detected OS: alpine"}},
                                {"stdout", R"x({"Results":[{"Target":"img (alpine 3.19)","Vulnerabilities":[)x"
                                           R"x({"VulnerabilityID":"CVE-1","Severity":"HIGH","PkgName":"zlib",)x"
                                           R"x("InstalledVersion":"1.2"}]}]})x"}});
  const auto pretty = home.run({"trivy", "scan", "tw-test-image", "--pretty"});
  ASSERT_EQ(pretty.status, 0) << pretty.err;
  EXPECT_EQ(pretty.err, "[analyzing] Detected OS: alpine\n");
  EXPECT_NE(pretty.out.find("img (alpine 3.19)                                HIGH       CVE-1"), std::string::npos)
      << pretty.out;
  EXPECT_NE(pretty.out.find("\nTotal vulnerabilities: 1\n"), std::string::npos) << pretty.out;
  EXPECT_EQ(trivy.argv()->back(), "tw-test-image");

  trivy.set_script({{"stdout", "{}"}, {"exit", 1}});
  const auto failed = home.run({"trivy", "scan", "tw-test-image"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(error_line(failed).value("code", ""), "trivy_exit_non_zero") << failed.err;

  const auto dir = home.run({"trivy", "dir"});
  EXPECT_EQ(dir.out, (home.data_dir() / "trivy").string() + "\n") << dir.err;

  const auto refused = home.run({"trivy", "remove"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(error_line(refused).value("message", ""), "trivy remove requires --yes");
}

TEST(ScanCommands, HubSearchAndTagsAgainstTheHubStandIn) {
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
  const auto tags = home.run({"hub", "tags", "library/nginx"});
  ASSERT_EQ(tags.status, 0) << tags.err;
  EXPECT_EQ(json::parse(tags.out)["results"][0]["fullSize"], 42);
  const auto bare = home.run({"hub", "tags", "nginx"});
  EXPECT_EQ(error_line(bare).value("message", ""), "expected <namespace>/<name>, got nginx");
  const auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/search/repositories/?query=nginx&page=1&page_size=25");
  EXPECT_EQ(requests[1].target, "/repositories/library/nginx/tags/?page=1&page_size=25&ordering=last_updated");
}

}  // namespace
}  // namespace tidewharf::cli
