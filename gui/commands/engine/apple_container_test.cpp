/*
 * Exercises the Apple container commands in three ways. The fixed answers are called by name
 * through a command runtime, the asset choice is tested directly on hand-made releases, and the
 * lookup runs against a local release feed that the fixture puts in the environment. A failed
 * command comes back as an unresolved answer whose text is JSON with a type and a message, so the
 * tests parse that text.
 */
#include "gui/commands/engine/apple_container.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"

#include "core/managed_binary/feed_env.hpp"
#include "testing/command_runtime.hpp"
#include "testing/release_feed.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands {
namespace {


// The status is compared as exact text, so field order and the explicit null version are part of
// what is checked.
TEST(AppleContainerCommands, ThePanelHearsTheEngineIsMacOnly) {
  testing::CommandRuntime rt;
  EXPECT_EQ(rt.resolved_text("detect_apple_container", nlohmann::json::object()),
            R"({"eligible":false,"eligibilityReason":"notMacos","installed":false,"running":false,"version":null})");
  // The second round shows that a refusal leaves nothing behind that changes the next answer.
  for (int round = 0; round < 2; ++round) {
    for (const char* name : {"start_apple_container", "stop_apple_container", "apple_container_disk_usage"}) {
      const auto answer = rt.call(name, nlohmann::json::object());
      EXPECT_FALSE(answer.resolved) << name;
      EXPECT_EQ(nlohmann::json::parse(answer.text),
                nlohmann::json({{"type", "Other"}, {"message", "Apple container is only available on macOS"}}))
          << name;
    }
  }
}

TEST(AppleContainerCommands, TheSignedPackageOfARelease) {
  // The URL is built from the name, so the expected URL tells which asset was picked.
  auto asset = [](std::string name) {
    return core::managed_binary::ReleaseAsset{name, "https://dl/" + name, std::nullopt};
  };
  struct Case {
    std::string tag;
    std::vector<core::managed_binary::ReleaseAsset> assets;
    std::string version, url;  // url empty: refused
  };
  // In order: the first of two signed packages wins over an unsigned one; a bare suffix is enough
  // of a name; every leading "v" is dropped, so "vv1.2" gives "1.2"; a capital "V" stays. The last
  // two are refused, one because its names lack the leading dash or carry on past ".pkg", the
  // other because it has no assets.
  const Case cases[] = {
      {"v0.5.0", {asset("tool-0.5.0-installer.pkg"), asset("tool-0.5.0-installer-signed.pkg"), asset("b-installer-signed.pkg")},
       "0.5.0", "https://dl/tool-0.5.0-installer-signed.pkg"},
      {"0.5.0", {asset("-installer-signed.pkg")}, "0.5.0", "https://dl/-installer-signed.pkg"},
      {"vv1.2", {asset("x-installer-signed.pkg")}, "1.2", "https://dl/x-installer-signed.pkg"},
      {"V1.2", {asset("x-installer-signed.pkg")}, "V1.2", "https://dl/x-installer-signed.pkg"},
      {"v1", {asset("installer-signed.pkg"), asset("tool-installer-signed.pkg.sig")}, "", ""},
      {"v1", {}, "", ""},
  };
  for (const Case& c : cases) {
    const core::managed_binary::ReleaseSummary release{c.tag, std::nullopt, c.assets};
    if (c.url.empty()) {
      try {
        (void)apple_container_update_of(release);
        ADD_FAILURE() << c.tag << " was accepted";
      } catch (const core::error::CommandError& e) {
        EXPECT_EQ(e.message(), "no signed .pkg asset in latest release");
      }
      continue;
    }
    const AppleContainerUpdateInfo got = apple_container_update_of(release);
    EXPECT_EQ(got.version, c.version) << c.tag;
    EXPECT_EQ(got.pkg_url, c.url) << c.tag;
  }
}

// The lookup against a feed over HTTPS, with the feed settings from the
// environment and the repository a setting of its own.
class AppleContainerFeed : public ::testing::Test {
 protected:
  // Declared first because the settings below take their values from it. The runtime comes last,
  // so it is built with all of them in place and destroyed before them.
  testing::ReleaseFeed feed_;
  testing::ScopedEnv api_{core::managed_binary::kReleaseApiBaseEnv, feed_.web_base()};
  testing::ScopedEnv hosts_{core::managed_binary::kReleaseDownloadHostsEnv, feed_.web_host()};
  testing::ScopedEnv ca_{"SSL_CERT_FILE", feed_.ca_file().string()};
  testing::ScopedEnv repo_{kAppleContainerRepositoryEnv, std::string("maker/ctr")};
  testing::CommandRuntime rt_;
};

TEST_F(AppleContainerFeed, LatestReleaseOrWhyNot) {
  const std::string path = "/repos/maker/ctr/releases/latest";
  // The unsigned package is listed first, so "u2" in the answer proves that the name decides and
  // not the position.
  feed_.route(path, {.body = R"({"tag_name":"vv1.2","assets":[{"name":"c-1.2-installer.pkg","browser_download_url":"u1"},)"
                             R"({"name":"c-1.2-installer-signed.pkg","browser_download_url":"u2"}]})"});
  EXPECT_EQ(rt_.resolved_text("latest_apple_container_release", nlohmann::json::object()), R"({"version":"1.2","pkgUrl":"u2"})");
  EXPECT_EQ(feed_.last_user_agent(), "Tidewharf");

  struct Case {
    testing::FeedAnswer answer;
    std::string message;
  };
  // A missing release, a release without a signed package, an undecodable body and a server
  // failure. The messages are compared by their start, since the network ones go on with details
  // after the prefix.
  const Case cases[] = {
      {{.status = 404, .body = R"({"message":"Not Found"})"}, "github release latest not found for maker/ctr"},
      {{.body = R"({"tag_name":"v2","assets":[]})"}, "no signed .pkg asset in latest release"},
      {{.body = "not json"}, "network unreachable while talking to GitHub: decode release: "},
      {{.status = 503, .body = "busy"}, "network unreachable while talking to GitHub: maker/ctr: "},
  };
  for (const Case& c : cases) {
    feed_.route(path, c.answer);
    const auto answer = rt_.call("latest_apple_container_release", nlohmann::json::object());
    ASSERT_FALSE(answer.resolved) << answer.text;
    const nlohmann::json error = nlohmann::json::parse(answer.text);
    EXPECT_EQ(error["type"], "Other");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with(c.message)) << error.dump();
  }
}

TEST_F(AppleContainerFeed, NoFeedIsNetworkUnreachable) {
  // Replaces the fixture's feed address for this test, while the repository setting still holds,
  // hence "maker/ctr" in the message.
  testing::ScopedEnv dead{core::managed_binary::kReleaseApiBaseEnv, std::string("https://127.0.0.1:9")};
  const auto answer = rt_.call("latest_apple_container_release", nlohmann::json::object());
  ASSERT_FALSE(answer.resolved);
  EXPECT_TRUE(nlohmann::json::parse(answer.text)["message"].get<std::string>().starts_with(
      "network unreachable while talking to GitHub: maker/ctr: "))
      << answer.text;
}

}  // namespace
}  // namespace tidewharf::gui::commands
