/*
 * Checks the feed side of an install without a network: reading a release document, building its
 * address, turning an answer into a release or an error, and writing the install record. The
 * functions under test take plain text and numbers, so each case is a literal input with its exact
 * expected text. Error cases compare whole messages except where the JSON reader supplies the
 * ending.
 */
#include "core/managed_binary/release.hpp"

#include <gtest/gtest.h>

#include "core/managed_binary/error.hpp"
#include "json/error.hpp"

namespace tidewharf::core::managed_binary {
namespace {

// Members the record does not name ("extra", "size") are skipped. A null `body` and an absent
// `digest` both read as nullopt.
TEST(ManagedBinaryRelease, ReadsFeedDocuments) {
  const auto release = deserialize_release_summary(
      R"({"tag_name":"v0.58.1","body":null,"extra":{"x":1},"assets":[{"name":"a.tar.gz","browser_download_url":"https://h/a","digest":"sha256:ab","size":3},{"name":"b","browser_download_url":"https://h/b"}]})");
  EXPECT_EQ(release.tag_name, "v0.58.1");
  EXPECT_EQ(release.body, std::nullopt);
  ASSERT_EQ(release.assets.size(), 2u);
  EXPECT_EQ(release.assets[0].digest, "sha256:ab");
  EXPECT_EQ(release.assets[1].digest, std::nullopt);
  EXPECT_TRUE(deserialize_release_summary(R"({"tag_name":"v1","assets":[]})").assets.empty());
  // In turn: `assets` left out, text after the document, a number for the tag, and a repeated key.
  for (const std::string broken : {R"({"tag_name":"v1"})", R"({"tag_name":"v1","assets":[]} x)",
                                   R"({"tag_name":1,"assets":[]})", R"({"tag_name":"v1","tag_name":"v2","assets":[]})"}) {
    EXPECT_THROW(deserialize_release_summary(broken), json::Error) << broken;
  }
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"vv1.2", "1.2"}, {"1.2", "1.2"}, {"V1.2", "V1.2"}, {"v0.58.1", "0.58.1"}};
  for (const auto& [tag, version] : versions) EXPECT_EQ(release_version(tag), version);
}

TEST(ManagedBinaryRelease, WritesTheInstallRecord) {
  using namespace std::chrono;
  const db::UtcTime whole = sys_days{year{2025} / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(serialize_version_info("0.58.1", whole),
            "{\n  \"version\": \"0.58.1\",\n  \"installed_at\": \"2025-01-02T03:04:05+00:00\"\n}");
  // A fraction is written only when there is one: 250 ms gives ".250", while the whole second
  // above has none. The quote is escaped, the accented letter stays as it is.
  EXPECT_EQ(serialize_version_info("\u00e9\"", whole + 250ms),
            "{\n  \"version\": \"\u00e9\\\"\",\n  \"installed_at\": \"2025-01-02T03:04:05.250+00:00\"\n}");
}

TEST(ManagedBinaryRelease, AsksForTheLatestOrOneTag) {
  const std::string base = "https://api.feed.example";
  EXPECT_EQ(release_url(base, "aquasecurity/trivy", std::nullopt),
            "https://api.feed.example/repos/aquasecurity/trivy/releases/latest");
  // All three spellings must reach one address, since the leading "v"s are stripped before a
  // single "v" is put back.
  for (const std::string requested : {"0.58.1", "v0.58.1", "vv0.58.1"}) {
    EXPECT_EQ(release_url(base, "aquasecurity/trivy", requested),
              "https://api.feed.example/repos/aquasecurity/trivy/releases/tags/v0.58.1");
  }
}

TEST(ManagedBinaryRelease, MapsFeedAnswers) {
  const std::string repo = "aquasecurity/trivy";
  const std::string latest = "https://api.feed.example/repos/aquasecurity/trivy/releases/latest";
  const std::string tagged = "https://api.feed.example/repos/aquasecurity/trivy/releases/tags/v0.58.1";
  struct Case {
    std::string url;
    unsigned status;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {latest, 404, "", "github release latest not found for aquasecurity/trivy"},
      {tagged, 404, "", "github release v0.58.1 not found for aquasecurity/trivy"},
      {latest, 500, "",
       "network unreachable while talking to GitHub: aquasecurity/trivy: " + latest + " answered 500 Internal Server Error"},
      {latest, 200, "{}", ""},
  };
  // An empty `message` marks the case whose text ends in the JSON reader's own words, so only its
  // beginning is compared. Returning without a throw is reported as a failure with the status.
  for (const auto& c : cases) {
    try {
      release_from_answer(repo, c.url, c.status, c.body);
      ADD_FAILURE() << c.status;
    } catch (const ManagedBinaryError& e) {
      if (c.message.empty()) {
        EXPECT_TRUE(std::string(e.what()).starts_with("network unreachable while talking to GitHub: decode release: "))
            << e.what();
      } else {
        EXPECT_EQ(e.message(), c.message);
      }
    }
  }
  EXPECT_EQ(release_from_answer(repo, latest, 200, R"({"tag_name":"v0.58.1","assets":[]})").tag_name, "v0.58.1");
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
