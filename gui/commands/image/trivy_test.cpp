/*
 * Runs the scanner commands by name through a command runtime and checks both the text a call
 * answers with and the frames that arrive on the channel it was given. The fixture gives each test
 * a temporary data folder; scans use a scripted scanner in that folder, and installs talk to a
 * feed named through environment variables. An install or scan reports its outcome on the channel
 * and not in its answer, so a test makes the call first and then waits there for an "end" or
 * "error" frame. Scripts, feed answers and environment have to be in place before the call that
 * uses them.
 */
#include "gui/commands/image/trivy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <nlohmann/json.hpp>

#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/feed_test_support.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scripted_trivy.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The commands over a data folder of the test's own.
class TrivyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first argument is the data folder the commands work under, so this has to be set before
    // a test makes its first call.
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(root_.path(), std::nullopt);
  }

  // A snapshot of what the channel has received so far, without waiting; a test that needs the
  // whole stream goes through finished() first.
  std::vector<json> frames(const std::string& handle) {
    std::vector<json> out;
    for (const auto& m : runtime_.channel(handle)->messages()) out.push_back(json::parse(m));
    return out;
  }
  // In key order: the order of a frame's keys is part of what the page gets.
  std::vector<nlohmann::ordered_json> ordered_frames(const std::string& handle) {
    // nlohmann::json sorts an object's keys, which would hide a change of order, so these frames
    // are parsed into the type that keeps them as sent.
    std::vector<nlohmann::ordered_json> out;
    for (const auto& m : runtime_.channel(handle)->messages()) out.push_back(nlohmann::ordered_json::parse(m));
    return out;
  }
  // Looks at the last frame only. A channel with no frames counts as open, which also keeps back()
  // off an empty vector.
  static bool closed(const std::vector<json>& f) {
    return !f.empty() && (f.back()["type"] == "end" || f.back()["type"] == "error");
  }
  // The frames once the stream's last frame came.
  std::vector<json> finished(const std::string& handle, std::chrono::milliseconds limit = 20s) {
    // Blocks until the newest message is an "end" or "error" frame or the limit runs out. Nothing
    // here tells the two apart: after a timeout the frames so far are returned, so callers check
    // for emptiness or the closing type themselves.
    runtime_.channel(handle)->wait_until_all(
        [](const std::vector<std::string>& m) {
          return !m.empty() && (json::parse(m.back())["type"] == "end" || json::parse(m.back())["type"] == "error");
        },
        limit);
    return frames(handle);
  }
  // For calls that must succeed. A rejected call marks the test as failed but does not stop it,
  // and the error text is returned in place of the result.
  std::string answer(const std::string& name, json args) {
    auto a = runtime_.call(name, std::move(args));
    EXPECT_TRUE(a.resolved) << name << ": " << a.text;
    return a.text;
  }

  // Declared before the runtime and so destroyed after it: the folder is still there while the
  // runtime shuts down.
  testing::TempDir root_{"tw-gui-trivy"};
  testing::CommandRuntime runtime_;
};

// Polls until the process no longer exists. Signal 0 delivers nothing and only asks whether the
// pid can be signalled; an exited child that its parent has not yet waited for still counts as
// there, so true means it was reaped too.
bool process_gone(int pid, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look, for a process that went during the final 20 ms sleep.
  return ::kill(pid, 0) != 0;
}

TEST_F(TrivyCommands, StatusRemoveAndFolderOfAnAbsentOrBareScanner) {
  // Compared as text, so key order and the explicit nulls are pinned as well as the values.
  EXPECT_EQ(answer("get_trivy_status", json::object()),
            R"({"installed":false,"current_version":null,"latest_version":null,"has_update":false,"install_path":null})");
  // Nothing to remove, twice, and nothing made by it.
  EXPECT_EQ(answer("remove_trivy", json::object()), "null");
  EXPECT_EQ(answer("remove_trivy", json::object()), "null");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "trivy"));

  // From here a binary stands at trivy/trivy in the data folder with no version file beside it:
  // status must call it installed and still give a null version.
  testing::ScriptedTrivy scanner(root_.path());
  const auto status = json::parse(answer("get_trivy_status", json::object()));
  EXPECT_EQ(status["installed"], true);
  EXPECT_EQ(status["current_version"], nullptr) << "no version.json";
  EXPECT_EQ(status["install_path"], (root_.path() / "trivy" / "trivy").string());
  EXPECT_EQ(answer("remove_trivy", json::object()), "null");
  // Removal takes the whole trivy folder, not just the binary in it.
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "trivy"));
}

// Install and update against the release-feed stand-in. The feed client is
// the process's one, so the feed is named before the first call.
class TrivyInstallCommands : public TrivyCommands, public core::managed_binary::ScannerRelease {
 protected:
  // The initialisers read feed_, which comes from a base class; bases are built before members, so
  // the feed has its addresses by now, and the variables are set before the test body makes a
  // call.
  testing::ScopedEnv api_{core::managed_binary::kReleaseApiBaseEnv, feed_.web_base()};
  // Two hosts in one comma-separated value, as release pages and assets are served under different
  // host names.
  testing::ScopedEnv hosts_{core::managed_binary::kReleaseDownloadHostsEnv, feed_.web_host() + "," + feed_.asset_host()};
  // OpenSSL reads its trusted certificates from the file this variable names, which lets the
  // client accept the feed's TLS certificate.
  testing::ScopedEnv ca_{"SSL_CERT_FILE", feed_.ca_file().string()};
};

// Follows a whole install: frame numbering, the shape of each stage's payload, the closing frame,
// and then the status that the install leaves behind.
TEST_F(TrivyInstallCommands, InstallStreamsEveryStageFromSeqZeroThenEnds) {
  publish_scanner();
  EXPECT_EQ(answer("install_trivy", {{"channel", "channel:i"}}), "null");
  const auto f = finished("channel:i");
  ASSERT_FALSE(f.empty());
  std::vector<std::string> stages;
  for (std::size_t i = 0; i < f.size(); ++i) {
    // The number must equal the frame's position, closing frame included, so a lost, repeated or
    // reordered frame shows up here.
    EXPECT_EQ(f[i]["seq"], i);
    if (f[i]["type"] != "data") continue;
    const auto& p = f[i]["payload"];
    const std::string stage = p["stage"];
    // Byte counts belong to the download alone; the other stages must still carry both keys, as 0
    // and null.
    if (stage != "downloading") {
      EXPECT_EQ(p["bytes_downloaded"], 0) << p;
      EXPECT_EQ(p["total_bytes"], nullptr) << p;
    }
    // Folds runs of one stage into a single entry, since a download may report many times:
    // resolving, downloading, downloading, complete becomes three entries.
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
  }
  EXPECT_EQ(stages.front(), "resolving");
  EXPECT_EQ(stages.back(), "complete");
  EXPECT_EQ(f.back()["type"], "end");
  const auto status = json::parse(answer("get_trivy_status", json::object()));
  EXPECT_EQ(status["installed"], true);
  // Read back through the status command, which shows that the install recorded its version and
  // did not merely place a binary.
  EXPECT_EQ(status["current_version"], "0.58.1");
  EXPECT_EQ(feed_.last_user_agent(), "Tidewharf");
}

TEST_F(TrivyInstallCommands, AChecksumMismatchEndsWithOneOtherErrorFrame) {
  publish_scanner();
  // Set after publish_scanner so that it replaces the published checksums. The line has the usual
  // form of digest, two spaces and file name, with a digest that the asset does not have.
  feed_.route("/dl/v0.58.1/trivy_0.58.1_checksums.txt",
              {.body = std::string(64, '0') + "  " + asset_name_ + "\n", .content_type = "text/plain"});
  answer("install_trivy", {{"channel", "channel:m"}});
  const auto f = finished("channel:m");
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back()["type"], "error");
  EXPECT_EQ(f.back()["payload"]["code"], "other_error");
  EXPECT_TRUE(f.back()["payload"]["message"].get<std::string>().starts_with("checksum_mismatch: ")) << f.back();
  // Every frame before the last must be data, so the error is the only closing frame. Writing i +
  // 1 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < f.size(); ++i) EXPECT_EQ(f[i]["type"], "data") << f[i];
}

TEST_F(TrivyInstallCommands, AnUpdateDuringAnInstallSilencesTheFirstChannel) {
  // The trickled form draws the download out, so the first install is still running when the
  // update arrives.
  publish_scanner(testing::FeedAnswer::Form::Trickled);
  answer("install_trivy", {{"channel", "channel:first"}});
  // Accepts any frame: one is enough to show that the first stream is under way before it is
  // replaced.
  ASSERT_TRUE(runtime_.channel("channel:first")->wait_for([](const std::string&) { return true; }, 10s));
  answer("update_trivy", {{"channel", "channel:second"}});
  // Counted once the update has answered; from then on the first channel may grow by one frame at
  // most.
  const auto before = frames("channel:first").size();
  const auto second = finished("channel:second", 60s);
  ASSERT_TRUE(closed(second));
  EXPECT_EQ(second.back()["type"], "end") << second.back();
  const auto first = frames("channel:first");
  EXPECT_LE(first.size(), before + 1) << "at most a frame already on its way";
  // Silenced means that the replaced stream gets neither "end" nor "error"; it just stops.
  EXPECT_FALSE(closed(first)) << first.back();
}

// One good scan gives five frames: Scanning, a Progress for each of the two stderr lines, Result,
// end. Stdout is kept for the report and never shows up as progress.
TEST_F(TrivyCommands, AScanAnnouncesReportsEachLineAndSummarises) {
  testing::ScriptedTrivy scanner(root_.path());
  const json report = {
      {"Extra", {1, 2}},
      {"Results",
       {{{"Target", ""}, {"Vulnerabilities", nullptr}},
        {{"Target", "img (alpine 3.19)"},
         {"Vulnerabilities",
          {{{"VulnerabilityID", "CVE-1"}, {"Severity", "critical"}, {"PkgName", "a"}, {"InstalledVersion", "1"}},
           {{"VulnerabilityID", "CVE-2"}, {"Severity", "High"}, {"PkgName", "b"}, {"InstalledVersion", "2"},
            {"FixedVersion", "3"}},
           {{"VulnerabilityID", "CVE-3"}, {"Severity", "MeDiUm"}, {"PkgName", "c"}, {"InstalledVersion", "1"}},
           {{"VulnerabilityID", "CVE-4"}, {"Severity", "h\u0131gh"}, {"PkgName", "d"}, {"InstalledVersion", "1"}},
           // The array form, field by field.
           json::array({"CVE-5", "NEGLIGIBLE", "e", "1", nullptr, "t", nullptr, "u"}),
           {{"VulnerabilityID", "CVE-6"}, {"Severity", ""}, {"PkgName", "f"}, {"InstalledVersion", "1"}}}}},
        {{"Target", "other"}}}}};
  scanner.set_script({{"stderr", {"Initializing DB", "Detected OS: alpine"}}, {"stdout", report.dump()}});
  EXPECT_EQ(answer("scan_image", {{"image", "alpine:3.19"}, {"dbRepository", nullptr}, {"channel", "channel:s"}}),
            "null");
  // Called for the wait alone; the frames are read again below with their key order kept.
  finished("channel:s");
  const auto f = ordered_frames("channel:s");
  ASSERT_EQ(f.size(), 5u) << nlohmann::ordered_json(f).dump();
  EXPECT_EQ(f[0]["payload"].dump(), R"({"type":"Scanning"})");
  EXPECT_EQ(f[1]["payload"].dump(), R"({"type":"Progress","message":"Initializing DB"})");
  EXPECT_EQ(f[2]["payload"]["message"], "Detected OS: alpine");
  const auto& result = f[3]["payload"];
  EXPECT_EQ(result.begin().key(), "type");
  EXPECT_EQ(result["type"], "Result");
  // Of the three targets the report names, the one that has the vulnerabilities is expected.
  EXPECT_EQ(result["target"], "img (alpine 3.19)");
  // CVE-1 is critical, CVE-2 and the dotless CVE-4 are high, CVE-3 is medium, and CVE-5 and CVE-6
  // fit no known level: 1 + 2 + 1 + 0 + 2 covers all six.
  EXPECT_EQ(result["summary"].dump(), R"({"critical":1,"high":2,"medium":1,"low":0,"unknown":2})");
  ASSERT_EQ(result["vulnerabilities"].size(), 6u);
  // The severity keeps the report's spelling, "High"; folding case serves the summary only. Absent
  // fields come out as null and are not left out.
  EXPECT_EQ(result["vulnerabilities"][1].dump(),
            R"({"id":"CVE-2","severity":"High","pkg_name":"b","installed_version":"2","fixed_version":"3",)"
            R"("title":null,"description":null,"primary_url":null})");
  // The eighth element of the array form, which shows that its fields are taken by position.
  EXPECT_EQ(result["vulnerabilities"][4]["primary_url"], "u");
  EXPECT_EQ(f[4]["type"], "end");
  ASSERT_TRUE(scanner.argv());
  EXPECT_EQ(scanner.argv()->back(), "alpine:3.19");
  EXPECT_EQ(scanner.argv()->size(), 10u);
}

TEST_F(TrivyCommands, AFailedScanEndsWithTheCoreOrParseErrorAfterItsLines) {
  testing::ScriptedTrivy scanner(root_.path());
  struct Case {
    json script;
    std::string message_start;
  };
  // The first script prints a usable report but exits with 1, so the status must win over the
  // output. A bare null or text is valid JSON but no report, and a numeric VulnerabilityID has the
  // wrong type; these fail in the later parse step, hence the other prefix.
  const std::vector<Case> cases = {
      {{{"stderr", {"line"}}, {"stdout", "{}"}, {"exit", 1}}, "trivy_exit_non_zero: trivy exited with status "},
      {{{"stdout", "null"}}, "Failed to parse scan output: "},
      {{{"stdout", "\"text\""}}, "Failed to parse scan output: "},
      {{{"stdout", ""}}, "trivy_output_decode_failed: "},
      {{{"stdout", R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":1}]}]})"}}, "Failed to parse scan output: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    scanner.set_script(c.script);
    // A fresh handle for each script, channel:f0 to channel:f4. On a shared one, finished() would
    // be satisfied by the closing frame of the previous case.
    const std::string handle = "channel:f" + std::to_string(n++);
    answer("scan_image", {{"image", "alpine"}, {"channel", handle}});
    const auto f = finished(handle);
    ASSERT_TRUE(closed(f)) << c.script;
    EXPECT_EQ(f.front()["payload"]["type"], "Scanning");
    EXPECT_EQ(f.back()["type"], "error") << c.script;
    EXPECT_EQ(f.back()["payload"]["code"], "other_error");
    EXPECT_TRUE(f.back()["payload"]["message"].get<std::string>().starts_with(c.message_start)) << f.back();
  }
}

TEST_F(TrivyCommands, AnImageReadAsAnOptionIsRefusedBeforeTheScannerStarts) {
  testing::ScriptedTrivy scanner(root_.path());
  answer("scan_image", {{"image", "-x"}, {"channel", "channel:x"}});
  const auto f = finished("channel:x");
  // Scanning is announced before the image is checked, so a refusal still makes two frames.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0]["payload"]["type"], "Scanning");
  EXPECT_EQ(f[1]["payload"]["code"], "other_error");
  EXPECT_EQ(f[1]["payload"]["message"], "invalid_param: image must not begin with \"-\": -x");
  // No recorded arguments means that the scanner was never run.
  EXPECT_FALSE(scanner.argv());
  // The refused scan must leave the slot empty, or the next scan would be told that one is
  // running.
  EXPECT_FALSE(runtime_.ctx.state.trivy_scan_slot->token);
}

TEST_F(TrivyCommands, OneScanAtATimeAndAStoppedOrRepeatedScanKillsItsScanner) {
  testing::ScriptedTrivy scanner(root_.path());
  // The two seconds of sleep keep the first scan running while the second is refused, yet let it
  // finish within the wait.
  scanner.set_script({{"stderr", {"Downloading DB"}}, {"sleep", 2.0}, {"stdout", R"({"Results":[]})"}});
  answer("scan_image", {{"image", "one"}, {"channel", "channel:a"}});
  ASSERT_TRUE(runtime_.channel("channel:a")->wait_for(
      [](const std::string& m) { return m.find("Downloading DB") != std::string::npos; }, 10s));
  // Another image meanwhile: busy, and the first goes on.
  answer("scan_image", {{"image", "two"}, {"channel", "channel:b"}});
  const auto busy = finished("channel:b");
  // The refusal arrives as a frame on the second channel; the call itself still resolves, as
  // answer() checks.
  EXPECT_EQ(busy.back()["payload"]["message"],
            "trivy_scan_in_progress: another trivy scan is already running");
  const auto first = finished("channel:a");
  EXPECT_EQ(first.back()["type"], "end");
  EXPECT_EQ(first[first.size() - 2]["payload"]["type"], "Result");

  // The same image again: the first stream stops and its scanner goes.
  scanner.set_script({{"stderr", {"Downloading DB"}}, {"sleep", 30.0}});
  // Forgets the previous run, so that the pid read below belongs to the scanner started next.
  scanner.clear_run();
  answer("scan_image", {{"image", "same"}, {"channel", "channel:c"}});
  ASSERT_TRUE(runtime_.channel("channel:c")->wait_for(
      [](const std::string& m) { return m.find("Downloading DB") != std::string::npos; }, 10s));
  // Read only after a line of output came through, when the scanner is known to have started.
  const int pid = *scanner.pid();
  scanner.set_script({{"stdout", "{}"}});
  answer("scan_image", {{"image", "same"}, {"channel", "channel:d"}});
  EXPECT_TRUE(process_gone(pid, 2500ms));
  // Lets the replacing scan run to its close before the first channel is checked for a late
  // closing frame.
  finished("channel:d");
  EXPECT_FALSE(closed(frames("channel:c")));

  // stop_stream mid-scan.
  scanner.set_script({{"stderr", {"Downloading DB"}}, {"sleep", 30.0}});
  scanner.clear_run();
  answer("scan_image", {{"image", "stopped"}, {"channel", "channel:e"}});
  ASSERT_TRUE(runtime_.channel("channel:e")->wait_for(
      [](const std::string& m) { return m.find("Downloading DB") != std::string::npos; }, 10s));
  const int stopped = *scanner.pid();
  // A scan is registered under the scope "trivy-scan" with the image name as its id, so stopping
  // it takes the image and not the channel.
  answer("stop_stream", {{"scope", "trivy-scan"}, {"id", "stopped"}});
  EXPECT_TRUE(process_gone(stopped, 2500ms));
}

TEST_F(TrivyCommands, BadArgumentsOrNoDataFolderAnswerWithAnError) {
  // A missing image, an image of the wrong type, a missing channel and a channel that is no
  // handle. These reject the call itself, unlike a failed scan, which resolves and reports on its
  // channel.
  const std::vector<std::pair<std::string, json>> calls = {
      {"scan_image", json::object()},
      {"scan_image", {{"image", 3}, {"channel", "channel:z"}}},
      {"scan_image", {{"image", "alpine"}}},
      {"install_trivy", {{"channel", 7}}},
  };
  for (const auto& [name, args] : calls) EXPECT_FALSE(runtime_.call(name, args).resolved) << name << " " << args;
  // Replaces the handle from SetUp with one that has no data folder, the state in which these
  // commands have no path to work on.
  runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  for (const char* name : {"get_trivy_status", "remove_trivy", "open_trivy_dir"}) {
    EXPECT_FALSE(runtime_.call(name, json::object()).resolved) << name;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
