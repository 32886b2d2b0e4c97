/*
 * Runs whole installs against a test feed and checks the frames, the requests the feed saw and
 * what the install folder holds afterwards. A test first calls publish_scanner for a working
 * release, then overrides single routes or fields of spec_, and calls run() to collect the frames
 * as JSON. The order matters, since the override has to replace what was published. run() can also
 * take a predicate that picks the frame at which the stream is dropped, which the cancellation
 * tests use.
 */
#include "core/managed_binary/manager.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/managed_binary/feed_test_support.hpp"

namespace tidewharf::core::managed_binary {
namespace {

using Json = nlohmann::json;
using Form = testing::FeedAnswer::Form;

TEST_F(FeedInstallTest, InstallsTheLatestReleaseWithFramesInOrder) {
  publish_scanner();
  const auto frames = run();
  EXPECT_EQ(frame_types(frames), (std::vector<std::string>{"resolvingRelease", "downloadingChecksum", "downloading",
                                                           "verifying", "extracting", "installing", "completed"}));
  // Byte counts are offered without waiting, so the number of these frames is not fixed. What must
  // hold is that the counts never fall, each frame names the full size and the last one reaches
  // it.
  std::uint64_t last = 0;
  for (const auto& f : frames) {
    if (f["type"] != "downloading") continue;
    EXPECT_GE(f["bytes"].get<std::uint64_t>(), last);
    last = f["bytes"];
    EXPECT_EQ(f["total"], archive_.size());
  }
  EXPECT_EQ(last, archive_.size());
  EXPECT_EQ(frames.back(), (Json{{"type", "completed"}, {"binaryPath", (dir_ / "trivy").string()}, {"version", "0.58.1"}}));

  EXPECT_EQ(folder_names(), (std::set<std::string>{"trivy", "version.json"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "trivy").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the owner may write, everybody
  // may read and run.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string record = testing::read_file(dir_ / "version.json");
  // Pins the record's layout: two spaces of indent, the version first, optional fractions of a
  // second, and the offset written as +00:00 and not as Z.
  EXPECT_TRUE(std::regex_match(record, std::regex("\\{\n  \"version\": \"0\\.58\\.1\",\n  \"installed_at\": \"\\d{4}-\\d\\d-"
                                                  "\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00\"\n\\}")))
      << record;
  const auto requests = feed_.requests();
  // One request each for the release, the checksums file and the asset, in that order: the
  // checksum is known before the download begins.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], feed_.web_host() + " " + kLatestPath);
  EXPECT_EQ(requests[1], feed_.asset_host() + " /dl/v0.58.1/trivy_0.58.1_checksums.txt");
  EXPECT_EQ(requests[2], feed_.asset_host() + " /dl/v0.58.1/" + asset_name_);
  EXPECT_EQ(feed_.last_user_agent(), "Tidewharf");
}

TEST_F(FeedInstallTest, RequestedVersionsAskOneTagAndUnknownOnesAreNotFound) {
  publish_scanner();
  publish_release("/repos/aquasecurity/trivy/releases/tags/v0.58.1", "v0.58.1", asset_url());
  // Both spellings must reach the same tag, because leading v's are stripped and a single one is
  // put back.
  for (const char* version : {"0.58.1", "v0.58.1"}) {
    EXPECT_EQ(run(version).back()["type"], "completed") << version;
    // A completed run makes three requests, so the release lookup is the third from the end.
    EXPECT_EQ(feed_.requests()[feed_.requests().size() - 3],
              feed_.web_host() + " /repos/aquasecurity/trivy/releases/tags/v0.58.1");
  }
  // The message says "v9.9.9" although "9.9.9" was asked for: it takes the last part of the
  // requested address.
  const auto missing = run("9.9.9");
  ASSERT_EQ(frame_types(missing), (std::vector<std::string>{"resolvingRelease", "error"}));
  EXPECT_EQ(missing.back(), (Json{{"type", "error"},
                                  {"code", "release_not_found"},
                                  {"message", "github release v9.9.9 not found for aquasecurity/trivy"},
                                  {"details", nullptr}}));
}

// Each case changes the published release (or the tool) and names the
// failure, and whether the asset was ever asked for.
TEST_F(FeedInstallTest, ReleaseChecksumAndAddressFailures) {
  struct Case {
    std::string name;
    std::function<void(FeedInstallTest&)> setup;
    std::string code;
    std::string message;  // a part of it
    bool asset_asked;
  };
  // Has the shape of a SHA-256 in hex, 64 digits, so the manifest is read without complaint and
  // the run fails only at the comparison, after the download.
  const std::string zeros(64, '0');
  const std::vector<Case> cases = {
      {"no latest release",
       [](FeedInstallTest& t) { t.feed_.route(kLatestPath, {.status = 404}); },
       "release_not_found", "github release latest not found for aquasecurity/trivy", false},
      {"feed fails",
       [](FeedInstallTest& t) { t.feed_.route(kLatestPath, {.status = 500, .body = "down"}); },
       "github_unreachable", "aquasecurity/trivy: ", false},
      {"not a release",
       [](FeedInstallTest& t) { t.feed_.route(kLatestPath, {.body = "[1]"}); },
       "github_unreachable", "decode release: ", false},
      {"checksum mismatch",
       [&zeros](FeedInstallTest& t) {
         t.feed_.route("/dl/v0.58.1/trivy_0.58.1_checksums.txt", {.body = zeros + "  " + t.asset_name_ + "\n"});
       },
       "checksum_mismatch", "expected " + zeros, true},
      {"not in manifest despite a digest",
       [](FeedInstallTest& t) {
         // The release carries the right digest, but the manifest lists only another file. The run
         // must fail and not fall back to the digest.
         t.publish_release(kLatestPath, "v0.58.1", t.asset_url(), "sha256:" + t.sha_);
         t.feed_.route("/dl/v0.58.1/trivy_0.58.1_checksums.txt", {.body = t.sha_ + "  other.tar.gz\n"});
       },
       "checksum_lookup_failed", "not in manifest", false},
      {"asset on a host outside the list",
       [](FeedInstallTest& t) {
         // Without a checksums file the digest settles the checksum step with no request, which
         // leaves the asset's address as the thing that fails.
         t.spec_.checksum_file.reset();
         t.publish_release(kLatestPath, "v0.58.1", "https://127.0.0.2:1/dl/v0.58.1/" + t.asset_name_,
                           "sha256:" + t.sha_);
       },
       "untrusted_download_url", "https://127.0.0.2:1/dl/", false},
      {"plain http asset",
       [](FeedInstallTest& t) {
         // The host is the feed's own asset host, so only the scheme can be the reason for the
         // refusal.
         t.spec_.checksum_file.reset();
         t.publish_release(kLatestPath, "v0.58.1", "http://" + t.feed_.asset_host() + "/dl/x", "sha256:" + t.sha_);
       },
       "untrusted_download_url", "http://", false},
      {"asset answers 404",
       [](FeedInstallTest& t) { t.feed_.route("/dl/v0.58.1/" + t.asset_name_, {.status = 404}); },
       "github_unreachable", "404 Not Found", true},
      {"tag that leaves the folder",
       [](FeedInstallTest& t) {
         // With this template the tag "v1/../../x" renders to "1/../../x.tar.gz", a name that
         // would climb out of the install folder.
         t.spec_.asset_name = std::string("{version}.tar.gz");
         t.publish_release(kLatestPath, "v1/../../x", t.asset_url());
       },
       "release_asset_not_found", "1/../../x.tar.gz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases alter the spec, the routes and the folder, so all three are set up afresh; otherwise
    // one case's change would decide the next one's outcome.
    spec_ = trivy::trivy_binary_spec({root_.path(), client_});
    std::filesystem::remove_all(dir_);
    publish_scanner();
    c.setup(*this);
    // The feed's request list grows over all cases; only entries from this index on belong to this
    // run.
    const std::size_t before = feed_.requests().size();
    const auto frames = run();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["type"], "error");
    EXPECT_EQ(frames.back()["code"], c.code);
    EXPECT_NE(frames.back()["message"].get<std::string>().find(c.message), std::string::npos) << frames.back().dump();
    bool asked = false;
    for (std::size_t i = before; i < feed_.requests().size(); ++i) {
      // The checksums file's address ends differently, so only a request for the asset itself
      // counts.
      asked = asked || feed_.requests()[i].ends_with(asset_name_);
    }
    EXPECT_EQ(asked, c.asset_asked);
    // Nothing but the (empty) folder is left.
    EXPECT_TRUE(folder_names().empty()) << *folder_names().begin();
  }
}

// Without a checksums file: the digest when it parses, else the notes.
TEST_F(FeedInstallTest, DigestThenReleaseNotesWithoutAChecksumsFile) {
  struct Case {
    Json digest;
    Json body;
    std::string outcome;
  };
  // The "md5:" digest is passed over and the hash is found in the notes' table row. The one cut to
  // 63 digits is still taken as the digest and fails at the comparison, where turning to the
  // absent notes would have given the "no checksum source" message. Notes without a hash and no
  // notes at all are told apart.
  const std::vector<Case> cases = {
      {"sha256:" + sha_, nullptr, "completed"},
      {"md5:abc", "| " + asset_name_ + " | `" + sha_ + "` |", "completed"},
      {"sha256:" + sha_.substr(0, 63), nullptr, "checksum mismatch"},
      {nullptr, "nothing here", "checksum for " + asset_name_ + " not available: not found in release body"},
      {nullptr, nullptr, "checksum for " + asset_name_ + " not available: no checksum source available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    spec_ = trivy::trivy_binary_spec({root_.path(), client_});
    spec_.checksum_file.reset();
    publish_scanner();
    publish_release(kLatestPath, "v0.58.1", asset_url(), c.digest, c.body);
    const auto frames = run();
    const Json& last = frames.back();
    if (c.outcome == "completed") {
      EXPECT_EQ(last["type"], "completed") << last.dump();
    } else {
      EXPECT_NE(last["message"].get<std::string>().find(c.outcome), std::string::npos) << last.dump();
      // The step is announced before the source is chosen, so its frame appears even though no
      // checksums file is fetched.
      EXPECT_NE(std::find(frames.begin(), frames.end(), Json{{"type", "downloadingChecksum"}}), frames.end());
    }
  }
}

TEST_F(FeedInstallTest, RedirectsAreCheckedHopByHop) {
  publish_scanner();
  const std::string moved = "/moved/" + asset_name_;
  // An allowed hop is followed.
  publish_release(kLatestPath, "v0.58.1", feed_.web_base() + moved);
  // The checksums address is built next to the asset's, so moving the asset moves this file too
  // and it needs a redirect of its own.
  feed_.route("/moved/trivy_0.58.1_checksums.txt", {.status = 302, .location = feed_.asset_base() + "/dl/v0.58.1/trivy_0.58.1_checksums.txt"});
  feed_.route(moved, {.status = 302, .location = asset_url()});
  EXPECT_EQ(run().back()["type"], "completed");
  // A hop to a host outside the list is refused before it is asked.
  feed_.route(moved, {.status = 301, .location = "https://localhost:1/elsewhere"});
  // Had the hop been tried, the failed connection would have come back as github_unreachable; the
  // code below shows it was refused by its address.
  auto frames = run();
  EXPECT_EQ(frames.back()["code"], "untrusted_download_url");
  EXPECT_NE(frames.back()["message"].get<std::string>().find("https://localhost:1/elsewhere"), std::string::npos);
  // A loop ends after ten hops.
  feed_.route(moved, {.status = 302, .location = feed_.web_base() + moved});
  // Each hop stays on an allowed host, so only the hop limit can end this, and it counts as a
  // transfer failure and not as a refused address.
  frames = run();
  EXPECT_EQ(frames.back()["code"], "github_unreachable");
  EXPECT_NE(frames.back()["message"].get<std::string>().find("more than 10 redirects"), std::string::npos);
  // The release lookup stays on the feed's own host.
  feed_.route(kLatestPath, {.status = 302, .location = feed_.asset_base() + kLatestPath});
  // The asset host is good enough for downloads but not for the lookup, which uses the stricter
  // redirect rule.
  frames = run();
  EXPECT_EQ(frames.back()["code"], "untrusted_download_url");
  // Covers all the runs above: neither refused target may show up among the requests the feed
  // received.
  for (const auto& r : feed_.requests()) {
    EXPECT_FALSE(r.starts_with("localhost")) << r;
    EXPECT_NE(r, feed_.asset_host() + " " + kLatestPath);
  }
}

TEST_F(FeedInstallTest, ABodyWithoutLengthHasNoTotal) {
  // A chunked answer has no Content-Length, so the head callback gets no length and the total
  // stays null in each downloading frame.
  publish_scanner(Form::Chunked);
  const auto frames = run();
  EXPECT_EQ(frames.back()["type"], "completed");
  for (const auto& f : frames) {
    if (f["type"] == "downloading") EXPECT_TRUE(f["total"].is_null()) << f.dump();
  }
}

TEST_F(FeedInstallTest, DroppingTheStreamWhileTricklingCancelsAndLeavesNoFile) {
  // An old install, kept byte for byte by the cancelled update.
  std::filesystem::create_directories(dir_);
  { std::ofstream(dir_ / "trivy") << "old"; }
  { std::ofstream(dir_ / "version.json") << "{\"version\": \"0.50.0\"}"; }
  // The padding need not unpack, because the run is dropped before the archive is verified.
  archive_ += std::string(64 * 1024, 'x');  // many slow chunks
  publish_scanner(Form::Trickled);
  // At least 64 chunks with pauses of 200 ms make a transfer of over 12 seconds, which leaves
  // ample time to drop the stream in the middle.
  feed_.route("/dl/v0.58.1/" + asset_name_,
              {.body = archive_, .content_type = "application/octet-stream", .form = Form::Trickled,
               .chunk_size = 1024, .pause = std::chrono::milliseconds(200)});
  // The first downloading frame has 0 bytes, so asking for more than 0 makes sure that part of the
  // file was written before the drop.
  const auto frames = run(std::nullopt, true, [](const Json& f) { return f["type"] == "downloading" && f["bytes"] > 0; });
  EXPECT_EQ(frames.back()["type"], "downloading");
  EXPECT_EQ(folder_names(), (std::set<std::string>{"trivy", "version.json"}));
  EXPECT_EQ(testing::read_file(dir_ / "trivy"), "old");
  EXPECT_EQ(testing::read_file(dir_ / "version.json"), "{\"version\": \"0.50.0\"}");
}

TEST_F(FeedInstallTest, AStreamDroppedDuringASlowProbeStillLeavesACompleteInstall) {
  // The version probe runs this script, and its one second of sleep keeps the install busy after
  // the consumer has left.
  set_archive("#!/bin/sh\nsleep 1\necho 'Version: 0.58.1'\n");
  publish_scanner();
  const auto frames = run(std::nullopt, false, [](const Json& f) { return f["type"] == "installing"; });
  EXPECT_EQ(frames.back()["type"], "installing");
  // Nothing is sent between "installing" and "completed", so the drop is met only after the tool
  // and its record are in place.
  EXPECT_EQ(folder_names(), (std::set<std::string>{"trivy", "version.json"}));
  EXPECT_EQ(read_managed_binary_status(dir_, "trivy").version, "0.58.1");
}

}  // namespace
}  // namespace tidewharf::core::managed_binary
