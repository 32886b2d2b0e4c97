// The helm and k3d installs against the release-feed stand-in, the helm
// check and the k3d update check.

#include "gui/commands/k8s/tools.hpp"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/managed_binary/archive_test_support.hpp"
#include "core/managed_binary/download_file.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "testing/release_feed.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using test_support::write_bytes;
using ::tidewharf::testing::FeedAnswer;
using ::tidewharf::testing::ScopedEnv;
namespace mb = core::managed_binary;

// release_version drops both leading v's of "vv3.1.0", so the single v in the archive name is the
// one helm_archive_name puts there itself.
TEST(ToolNames, NamesAndChecksumForms) {
  EXPECT_EQ(helm_archive_name("3.16.1", "amd64"), "helm-v3.16.1-linux-amd64.tar.gz");
  EXPECT_EQ(helm_archive_name(mb::release_version("vv3.1.0"), "arm64"), "helm-v3.1.0-linux-arm64.tar.gz");
  EXPECT_EQ(k3d_asset_name("arm64"), "k3d-linux-arm64");
  EXPECT_EQ(checksum_document_digest("  abc123  helm.tar.gz\n"), "abc123");
  // A document of nothing but whitespace has no first word and counts as holding no digest, the
  // same as an empty one.
  EXPECT_EQ(checksum_document_digest(" \n\t "), std::nullopt);
  EXPECT_EQ(checksum_document_digest(""), std::nullopt);
  const std::string list = "111  k3d-darwin\r\n222  ./dist/k3d-linux-amd64.sig\n333  k3d-linux-amd64\n";
  EXPECT_EQ(checksum_list_digest(list, "k3d-linux-amd64"), "222");  // the first line naming it
  // This line ends in CRLF: the carriage return right after the name must not keep it from
  // matching.
  EXPECT_EQ(checksum_list_digest("111  k3d-darwin\r\n", "k3d-darwin"), "111");
  EXPECT_EQ(checksum_list_digest(list, "helm"), std::nullopt);
  EXPECT_EQ(checksum_list_digest("   \n", "x"), std::nullopt);
}

// Fixture that points both installs at a local feed through environment variables. Each test
// starts with one good release of helm and one of k3d, then routes a target again to replace the
// feed's answer for it. Progress is read from the channel's frames and the result from the tool
// folder.
class ToolInstalls : public test_support::K8sCommandTest {
 protected:
  void SetUp() override {
    set_helm_archive("#!/bin/sh\necho 'v3.16.1+g5a5449d'\n");
    feed_.route("/repos/helm/helm/releases/latest", {.body = R"({"tag_name":"v3.16.1"})"});
    // set_k3d only stores the script; publish_k3d must follow, because it both serves the bytes
    // and hashes them for the checksum list.
    set_k3d("#!/bin/sh\necho 'k3d version v5.7.4'\n");
    publish_k3d();
  }

  // The string finish() gives for the written bytes is what the feed publishes as their checksum.
  // The scratch file goes under work_, where the bytes are only hashed.
  std::string sha(const std::string& bytes) {
    mb::AssetDownloadFile file(work_.path(), "hash");
    file.write(bytes);
    return file.finish();
  }
  // Builds a real tar.gz whose helm is the given shell script, then routes the archive and its
  // checksum document. A test spoils one part at a time: another entry hides the binary, another
  // form changes how the body is sent, and a given digest replaces the true one.
  void set_helm_archive(const std::string& script, const std::string& entry = "linux-amd64/helm",
                        FeedAnswer::Form form = FeedAnswer::Form::Sized, std::string digest = "") {
    const auto file = work_.path() / "helm.tar.gz";
    mb::write_test_archive(file, mb::ArchiveForm::TarGz,
                           {{"linux-amd64", "", mb::ArchiveMember::Type::Directory},
                            {"linux-amd64/README.md", "read me"},
                            {entry, script}});
    // The file is read back so that the served body, its digest and the sizes tests compare with
    // all come from the same bytes.
    helm_archive_ = ::tidewharf::testing::read_file(file);
    feed_.route("/" + kHelmArchive,
                {.body = helm_archive_, .content_type = "application/gzip", .form = form, .chunk_size = 4096,
                 .pause = std::chrono::milliseconds(40)});
    // An empty digest asks for the true one, so a wrong digest has to be passed as text; an empty
    // document needs a route of its own.
    if (digest.empty()) digest = sha(helm_archive_);
    feed_.route("/" + kHelmArchive + ".sha256sum", {.body = digest + "  " + kHelmArchive + "\n", .content_type = "text/plain"});
  }
  void set_k3d(const std::string& script) { k3d_binary_ = script; }
  // Publishes release v5.7.4 with whatever k3d_binary_ holds now. Null assets and an empty list
  // stand for the good defaults, so a test that wants no matching asset or digest must pass
  // something else.
  void publish_k3d(json assets = nullptr, std::string list = "") {
    if (assets.is_null()) {
      // The .exe asset comes first and leads to /wrong, so a match on the start of the name alone
      // would fetch the wrong file.
      assets = {{{"name", "k3d-linux-amd64.exe"}, {"browser_download_url", feed_.asset_base() + "/wrong"}},
                {{"name", "k3d-linux-amd64"}, {"browser_download_url", feed_.asset_base() + "/dl/k3d-linux-amd64"}},
                {{"name", "sha256sum.txt"}, {"browser_download_url", feed_.asset_base() + "/dl/sha256sum.txt"}}};
    }
    feed_.route("/repos/k3d-io/k3d/releases/latest", {.body = json{{"tag_name", "v5.7.4"}, {"assets", assets}}.dump()});
    feed_.route("/dl/k3d-linux-amd64", {.body = k3d_binary_, .content_type = "application/octet-stream"});
    // The other platform's line comes first and the right one carries a ./dist/ prefix, so the
    // digest has to be picked by name and not by position.
    if (list.empty()) list = "000  k3d-darwin-amd64\n" + sha(k3d_binary_) + "  ./dist/k3d-linux-amd64\n";
    feed_.route("/dl/sha256sum.txt", {.body = list, .content_type = "text/plain"});
  }

  // The command itself resolves to null; progress and failure arrive as frames on the channel.
  // Each install gets a handle of its own, so frames of different runs do not mix.
  std::vector<json> install(const std::string& command, const std::string& handle) {
    EXPECT_EQ(runtime_.resolved_text(command, {{"channel", handle}}), "null");
    return ended_frames(handle);
  }
  // Keeps the payloads of data frames only, so the last element of a successful run is its done
  // record, and an error frame has to be looked for in the unfiltered list.
  std::vector<json> payloads(const std::vector<json>& frames) {
    std::vector<json> out;
    for (const auto& f : frames) {
      if (f["type"] == "data") out.push_back(f["payload"]);
    }
    return out;
  }
  // Every file in the tool folder.
  std::set<std::string> tool_files() {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code overload a folder that does not exist yet gives an empty set instead of
    // an exception.
    for (const auto& e : std::filesystem::directory_iterator(tool_dir(), ec)) names.insert(e.path().filename().string());
    return names;
  }
  // Looks for the text anywhere in every request since the fixture was built, so the target must
  // be one that no other route contains.
  bool requested(const std::string& target) {
    for (const auto& r : feed_.requests()) {
      if (r.find(target) != std::string::npos) return true;
    }
    return false;
  }

  const std::string kHelmArchive = "helm-v3.16.1-linux-amd64.tar.gz";
  ::tidewharf::testing::ReleaseFeed feed_;
  std::string helm_archive_, k3d_binary_;
  // The overrides stand after feed_ because their initialisers read its addresses; members are
  // built in declaration order and destroyed in reverse.
  ScopedEnv api_{"TIDEWHARF_RELEASE_API_BASE", feed_.web_base()};
  // Only the asset host is named here. The web host, which serves the release API, is therefore
  // refused as a download source, and TransferRules depends on that.
  ScopedEnv hosts_{"TIDEWHARF_RELEASE_DOWNLOAD_HOSTS", feed_.asset_host()};
  ScopedEnv helm_base_{"TIDEWHARF_HELM_DOWNLOAD_BASE", feed_.asset_base()};
  // The feed's own certificate authority, without which TLS connections to it would not verify.
  ScopedEnv bundle_{"SSL_CERT_FILE", feed_.ca_file().string()};
  // Keeps a helm or k3d installed elsewhere on the machine out of the results, while the scripts
  // still find the system's shell.
  ScopedEnv path_{"PATH", "/usr/bin:/bin"};
};

TEST_F(ToolInstalls, HelmFramesInOrderThenItsVersion) {
  const auto frames = payloads(install("k8s_helm_install", "channel:helm"));
  // The least a good run can send is the zero record, one record with bytes, installing and done.
  ASSERT_GE(frames.size(), 4u);
  // The first record goes out before any length is known, hence a null total next to zero bytes.
  EXPECT_EQ(frames.front(), (json{{"type", "downloading"}, {"data", {{"downloaded", 0}, {"total", nullptr}}}}));
  std::uint64_t last = 0;
  // Covers the records between the zero record and the closing pair: with five frames, i takes 1
  // and 2. Adding 2 on the left avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 2 < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["type"], "downloading");
    EXPECT_EQ(frames[i]["data"]["total"], helm_archive_.size());
    // Strictly greater, with last starting at 0: neither a second zero record nor a repeated count
    // passes.
    EXPECT_GT(frames[i]["data"]["downloaded"].get<std::uint64_t>(), last);
    last = frames[i]["data"]["downloaded"];
  }
  EXPECT_EQ(last, helm_archive_.size());
  EXPECT_EQ(frames[frames.size() - 2], (json{{"type", "installing"}}));
  // The done version is what the new helm printed, build suffix included and newline trimmed, not
  // the release's tag.
  EXPECT_EQ(frames.back(), (json{{"type", "done"}, {"data", "v3.16.1+g5a5449d"}}));
  // Neither the archive nor a temporary file may stay beside the binary.
  EXPECT_EQ(tool_files(), std::set<std::string>{"helm"});
  EXPECT_EQ(std::filesystem::status(tool_dir() / "helm").permissions() & std::filesystem::perms::all,
            static_cast<std::filesystem::perms>(0755));
  EXPECT_EQ(feed_.last_user_agent(), "Tidewharf");
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_check", json::object()),
            R"({"type":"installed","data":{"version":"v3.16.1+g5a5449d"}})");

  // A helm whose version run fails: the release's version.
  set_helm_archive("#!/bin/sh\nexit 3\n");
  EXPECT_EQ(payloads(install("k8s_helm_install", "channel:again")).back(), (json{{"type", "done"}, {"data", "3.16.1"}}));
  // The file is there, but a helm that cannot report its version counts as not installed.
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_check", json::object()), R"({"type":"notInstalled"})");
}

// Runs five broken releases over a working helm. After each one the old binary must be unchanged
// byte for byte, with nothing beside it, and the error must be the one for that fault.
TEST_F(ToolInstalls, AFailedUpdateLeavesTheWorkingHelm) {
  std::filesystem::create_directories(tool_dir());
  const std::string old_helm = "#!/bin/sh\necho v3.0.0\n";
  write_bytes(tool_dir() / "helm", old_helm);
  std::filesystem::permissions(tool_dir() / "helm", static_cast<std::filesystem::perms>(0755));
  // archive_asked tells where a case must stop: a missing release, checksum document or digest
  // ends the install before the archive is requested, while a wrong digest or a missing entry
  // shows only after the download. The entry "Helm" also shows that the binary's name is matched
  // by case.
  const struct {
    std::function<void()> publish;
    std::string error;
    bool archive_asked;
  } cases[] = {
      {[&] { set_helm_archive("x", "linux-amd64/helm", FeedAnswer::Form::Sized, std::string(64, 'A')); },
       "Other error: Checksum mismatch: expected " + std::string(64, 'A') + ", got ", true},
      {[&] { set_helm_archive("x", "linux-amd64/Helm"); }, "Helm binary not found in archive", true},
      {[&] {
         // Must come before the route below: it publishes a good checksum document, which the next
         // line then replaces.
         set_helm_archive("x");
         feed_.route("/" + kHelmArchive + ".sha256sum", {.body = " \n"});
       },
       "Other error: Checksum not found for " + kHelmArchive, false},
      {[&] {
         set_helm_archive("x");
         feed_.route("/" + kHelmArchive + ".sha256sum", {.status = 404, .body = "missing"});
       },
       "HTTP request error: ", false},
      {[&] {
         set_helm_archive("x");
         // The 403 body is valid JSON without a tag, so the error speaks of the missing field and
         // not of the status.
         feed_.route("/repos/helm/helm/releases/latest", {.status = 403, .body = R"({"message":"rate limited"})"});
       },
       "HTTP request error: error decoding response body: missing field `tag_name`", false},
  };
  for (const auto& c : cases) {
    // Restored for each case because a case may replace it; publish() runs afterwards so that its
    // own routes win.
    feed_.route("/repos/helm/helm/releases/latest", {.body = R"({"tag_name":"v3.16.1"})"});
    c.publish();
    // The feed's request log grows over all cases, so only entries from this index on belong to
    // this one.
    const std::size_t before = feed_.requests().size();
    const auto frames = install("k8s_helm_install", "channel:" + c.error);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["type"], "error");
    // Only the start is compared, since what follows, such as the digest actually computed,
    // varies.
    EXPECT_TRUE(frames.back()["payload"]["message"].get<std::string>().starts_with(c.error)) << frames.back();
    // The zero record comes before the release lookup, so even the 403 case has one.
    EXPECT_EQ(payloads(frames).front()["type"], "downloading");
    for (const auto& p : payloads(frames)) EXPECT_NE(p["type"], "done");
    bool archive_asked = false;
    const auto requests = feed_.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      // ends_with keeps the request for the .sha256sum document from counting as one for the
      // archive.
      archive_asked |= requests[i].ends_with("/" + kHelmArchive);
    }
    EXPECT_EQ(archive_asked, c.archive_asked) << c.error;
    EXPECT_EQ(::tidewharf::testing::read_file(tool_dir() / "helm"), old_helm) << c.error;
    EXPECT_EQ(tool_files(), std::set<std::string>{"helm"}) << c.error;
  }
}

// Covers a body without a declared length, a redirect off the permitted host, and an asset link
// that starts on a host that is not permitted.
TEST_F(ToolInstalls, TransferRules) {
  // No declared length: every record's total is null.
  set_helm_archive("#!/bin/sh\necho v3\n", "linux-amd64/helm", FeedAnswer::Form::Chunked);
  for (const auto& p : payloads(install("k8s_helm_install", "channel:chunked"))) {
    if (p["type"] == "downloading") EXPECT_TRUE(p["data"]["total"].is_null()) << p;
  }
  // A redirect to a host downloads may not name is never followed.
  feed_.route("/" + kHelmArchive, {.status = 302, .location = feed_.web_base() + "/elsewhere"});
  const auto refused = install("k8s_helm_install", "channel:redirect");
  EXPECT_EQ(refused.back()["type"], "error");
  EXPECT_NE(refused.back()["payload"]["message"].get<std::string>().find("refused"), std::string::npos) << refused.back();
  EXPECT_FALSE(requested("/elsewhere"));
  // A k3d asset on a host downloads may not name is not asked at all.
  publish_k3d({{{"name", "k3d-linux-amd64"}, {"browser_download_url", feed_.web_base() + "/dl/k3d-linux-amd64"}},
               {{"name", "sha256sum.txt"}, {"browser_download_url", feed_.asset_base() + "/dl/sha256sum.txt"}}});
  const auto untrusted = install("k8s_install_k3d", "channel:untrusted");
  EXPECT_EQ(untrusted.back()["type"], "error");
  // The web host also serves the release API, so only its /dl/ paths are ruled out; the checksum
  // list is on the permitted host and may be asked for.
  for (const auto& r : feed_.requests()) EXPECT_FALSE(r.starts_with(feed_.web_host() + " /dl/")) << r;
}

TEST_F(ToolInstalls, StopsLeaveNoFile) {
  // Incompressible, so the archive trickles for seconds.
  std::mt19937 random(7);
  std::string noise(256 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  // The noise alone fills 64 chunks of 4096 bytes, and at 40 ms a chunk that is about 2.5 seconds
  // in which to stop the transfer.
  set_helm_archive("#!/bin/sh\necho v3\n#" + noise, "linux-amd64/helm", FeedAnswer::Form::Trickled);
  // Waiting for a count above zero skips the opening record, so the stop falls in the middle of a
  // transfer that has already received bytes.
  auto downloading_bytes = [](const std::string& m) {
    const auto frame = json::parse(m);
    return frame["type"] == "data" && frame["payload"]["type"] == "downloading" &&
           frame["payload"]["data"]["downloaded"].get<std::uint64_t>() > 0;
  };
  // Started directly and not through install(), which goes on to collect the frames of an ended
  // run.
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_install", {{"channel", "channel:first"}}), "null");
  ASSERT_TRUE(runtime_.channel("channel:first")->wait_for(downloading_bytes, std::chrono::seconds(20)));
  // A second install stops the first; then the front-end stops the second.
  EXPECT_EQ(runtime_.resolved_text("k8s_helm_install", {{"channel", "channel:second"}}), "null");
  ASSERT_TRUE(runtime_.channel("channel:second")->wait_for(downloading_bytes, std::chrono::seconds(20)));
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "helm-install"}, {"id", "helm"}}), "null");
  bool empty = false;
  // Cleanup may finish after stop_stream has answered, so the folder is polled for up to 300 times
  // 20 ms, or 6 seconds.
  for (int i = 0; i < 300 && !empty; ++i) {
    empty = tool_files().empty();
    if (!empty) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(empty) << tool_files().size();
  // Neither run may have got as far as installing; otherwise the empty folder would not prove that
  // the transfer was what stopped.
  for (const char* handle : {"channel:first", "channel:second"}) {
    for (const auto& m : runtime_.channel(handle)->messages()) {
      EXPECT_EQ(m.find("\"installing\""), std::string::npos) << handle;
    }
  }
}

TEST_F(ToolInstalls, K3dInstall) {
  // An older k3d is replaced by one rename.
  std::filesystem::create_directories(tool_dir());
  write_bytes(tool_dir() / "k3d", "#!/bin/sh\necho 'k3d version v5.0.0'\n");
  const auto frames = payloads(install("k8s_install_k3d", "channel:k3d"));
  EXPECT_EQ(frames.front(), (json{{"type", "downloading"}, {"data", {{"downloaded", 0}, {"total", nullptr}}}}));
  EXPECT_EQ(frames[frames.size() - 2], (json{{"type", "installing"}}));
  // The version is taken out of "k3d version v5.7.4" without its v, unlike helm's, which is passed
  // on as printed.
  EXPECT_EQ(frames.back(), (json{{"type", "done"}, {"data", "5.7.4"}}));
  EXPECT_EQ(::tidewharf::testing::read_file(tool_dir() / "k3d"), k3d_binary_);
  EXPECT_EQ(tool_files(), std::set<std::string>{"k3d"});
  EXPECT_FALSE(requested("/wrong"));

  // Null assets and an empty list select publish_k3d's defaults. The first three cases install and
  // differ in what the binary prints: text without a version is trimmed and used whole, a failed
  // run gives "unknown", and no output gives an empty version. The other three lack the asset, the
  // list, or the list's line for the asset.
  const struct {
    std::string script;
    json assets;
    std::string list;
    std::string outcome;  // the done version, or the error's start
  } cases[] = {
      {"#!/bin/sh\necho '  nightly build '\n", nullptr, "", "nightly build"},
      {"#!/bin/sh\nexit 1\n", nullptr, "", "unknown"},
      {"#!/bin/sh\n", nullptr, "", ""},
      {"x", json{{{"name", "k3d-linux-amd64.exe"}, {"browser_download_url", "https://x/y"}}}, "",
       "Other error: Asset not found: k3d-linux-amd64"},
      {"x", json{{{"name", "k3d-linux-amd64"}, {"browser_download_url", feed_.asset_base() + "/dl/k3d-linux-amd64"}}}, "",
       "Other error: Checksum not found for k3d-linux-amd64"},
      {"x", nullptr, "000  k3d-darwin-amd64\n", "Other error: Checksum not found for k3d-linux-amd64"},
  };
  for (const auto& c : cases) {
    // The script is set first because publish_k3d hashes it for the default list.
    set_k3d(c.script);
    publish_k3d(c.assets, c.list);
    const auto run = install("k8s_install_k3d", "channel:" + c.script + c.list + c.assets.dump());
    // The outcome text itself tells the two kinds of case apart, so an expected version must not
    // contain "error".
    if (c.outcome.find("error") == std::string::npos) {
      EXPECT_EQ(payloads(run).back(), (json{{"type", "done"}, {"data", c.outcome}})) << c.script;
    } else {
      EXPECT_EQ(run.back()["type"], "error");
      EXPECT_EQ(run.back()["payload"]["message"], c.outcome);
    }
  }
  // The failed cases at the end leave no partial file beside the k3d installed before them.
  EXPECT_EQ(tool_files(), std::set<std::string>{"k3d"});
}

TEST_F(ToolInstalls, K3dUpdateCheck) {
  // Puts the scripted k3d first on the PATH; it prints script/version.out and takes its exit code
  // from script/version.code.
  ScopedEnv on_path("PATH", test_support::scripted_k3d_dir().string() + ":/usr/bin:/bin");
  ScopedEnv mode("TIDEWHARF_K3D_MODE", std::nullopt);
  ScopedEnv script("TIDEWHARF_K3D_SCRIPT", (work_.path() / "script").string());
  // Versions are compared by number and not as text, so 5.10.0 is newer than 5.9.9, and a
  // pre-release ranks below its release, so 5.8.0-rc.1 is no update for 5.8.0. Where one side is
  // no version, as with "dev-build" or the capital V of "V5.7.4", the differing texts count as an
  // update.
  const struct {
    std::string printed, tag;
    std::string current, latest;
    bool has_update;
  } cases[] = {
      {"k3d version v5.6.0\n", "v5.7.4", "5.6.0", "5.7.4", true},
      {"k3d version v5.7.4\n", "v5.7.4", "5.7.4", "5.7.4", false},
      {"k3d version v5.8.0\n", "v5.7.4", "5.8.0", "5.7.4", false},
      {"k3d version v5.8.0\n", "v5.8.0-rc.1", "5.8.0", "5.8.0-rc.1", false},
      {"k3d version v5.7.4\n", "v5.8.0-rc.1", "5.7.4", "5.8.0-rc.1", true},
      {"k3d version v5.9.9\n", "vv5.10.0", "5.9.9", "5.10.0", true},
      {" dev-build \n", "v5.7.4", "dev-build", "5.7.4", true},
      {"k3d version v5.7.4\n", "V5.7.4", "5.7.4", "V5.7.4", true},
  };
  for (const auto& c : cases) {
    write_bytes(work_.path() / "script/version.out", c.printed);
    // The check needs only the tag, so an empty asset list will do.
    feed_.route("/repos/k3d-io/k3d/releases/latest", {.body = json{{"tag_name", c.tag}, {"assets", json::array()}}.dump()});
    EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_check_k3d_update", json::object())),
              (json{{"currentVersion", c.current}, {"latestVersion", c.latest}, {"hasUpdate", c.has_update}}))
        << c.printed << c.tag;
  }
  feed_.route("/repos/k3d-io/k3d/releases/latest", {.status = 500, .body = "<html>oops</html>", .content_type = "text/html"});
  EXPECT_EQ(refusal("k8s_check_k3d_update", json::object())["type"], "HttpClientError");
  write_bytes(work_.path() / "script/version.code", "1");
  // The feed still answers 500 here, yet the failed local run is what gets reported.
  EXPECT_EQ(refusal("k8s_check_k3d_update", json::object()), (json{{"type", "K3dCommandFailed"}, {"message", ""}}));
  const std::size_t asked = feed_.requests().size();
  ScopedEnv none("PATH", "/usr/bin:/bin");
  EXPECT_EQ(refusal("k8s_check_k3d_update", json::object()), (json{{"type", "K3dNotInstalled"}, {"message", "k3d not installed"}}));
  // Without a k3d on the PATH the check ends before it asks the feed anything.
  EXPECT_EQ(feed_.requests().size(), asked);
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
