// The k3d commands against the scripted k3d, on PATH or as the managed copy.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "gui/state/state_services.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using test_support::k3d_runs;
using test_support::write_bytes;
using ::tidewharf::testing::ScopedEnv;

// Every test gets a new fixture, so scripts, the argument log and the state start empty. A test
// writes the scripted k3d's answer with script_run, calls a command through runtime_, then checks
// the answer text, the channel's frames or the logged arguments.
class K3dCommands : public test_support::K8sCommandTest {
 protected:
  std::filesystem::path script(const std::string& name) const { return work_.path() / "script" / name; }
  // The run's name is k3d's leading arguments joined with a hyphen: "cluster-stop" answers
  // "cluster stop dev". All three files are rewritten each time, so a later call without a code
  // sets an earlier failure back to 0.
  void script_run(const std::string& run, const std::string& out, const std::string& err = "", int code = 0) {
    write_bytes(script(run + ".out"), out);
    write_bytes(script(run + ".err"), err);
    write_bytes(script(run + ".code"), std::to_string(code));
  }
  // The latest run is last. Tests compare the count before and after a call to show that no
  // process was started.
  std::vector<std::vector<std::string>> runs() const { return k3d_runs(work_.path() / "argv"); }
  // copy_file refuses an existing target, so a test that installs twice must remove the first copy
  // in between.
  void install_managed_copy() {
    std::filesystem::create_directories(tool_dir());
    std::filesystem::copy_file(test_support::scripted_k3d_dir() / "k3d", tool_dir() / "k3d");
  }
  bool pid_alive(const std::filesystem::path& pid_file) {
    const int pid = std::stoi(::tidewharf::testing::read_file(pid_file));
    return ::kill(pid, 0) == 0;
  }

  // The base class is built first, so work_ already has its path when these members use it. The
  // scripted folder leads PATH, so a plain "k3d" resolves to the script.
  ScopedEnv path_{"PATH", test_support::scripted_k3d_dir().string() + ":/usr/bin:/bin"};
  ScopedEnv script_{"TIDEWHARF_K3D_SCRIPT", (work_.path() / "script").string()};
  ScopedEnv argv_{"TIDEWHARF_K3D_ARGV", (work_.path() / "argv").string()};
  ScopedEnv state_{"TIDEWHARF_K3D_STATE", std::nullopt};
  ScopedEnv mode_{"TIDEWHARF_K3D_MODE", std::nullopt};
};

TEST_F(K3dCommands, CheckK3d) {
  // A failed run means notInstalled, even when it printed a good version, as in the last row.
  // "05.0.0" is found in the output but is no valid semantic version because of the leading zero,
  // so it counts as new enough. "custom build" has no version to find and is reported as the
  // trimmed output.
  const struct {
    bool managed;
    std::string out;
    int code;
    const char* answer;
  } cases[] = {
      {true, "k3d version v5.6.0\nk3s version v1.27.4-k3s1 (default)\n", 0,
       R"({"type":"installed","data":{"version":"5.6.0","source":"managed"}})"},
      {false, "k3d version v4.4.8\n", 0, R"({"type":"versionTooOld","data":{"version":"4.4.8","source":"system"}})"},
      {false, "k3d version v05.0.0\n", 0, R"({"type":"installed","data":{"version":"05.0.0","source":"system"}})"},
      {false, "  custom build  \n", 0, R"({"type":"installed","data":{"version":"custom build","source":"system"}})"},
      {false, "k3d version v5.6.0\n", 1, R"({"type":"notInstalled"})"},
  };
  for (const auto& c : cases) {
    // A managed copy left from the previous row would win over PATH and turn "system" into
    // "managed".
    std::filesystem::remove_all(tool_dir());
    if (c.managed) install_managed_copy();
    script_run("version", c.out, "warning on stderr\n", c.code);
    EXPECT_EQ(runtime_.resolved_text("k8s_check_k3d", json::object()), c.answer) << c.out;
  }
  EXPECT_EQ(runs().back(), std::vector<std::string>{"version"});
  // The managed path holding a folder is still chosen; it cannot run.
  std::filesystem::remove_all(tool_dir());
  std::filesystem::create_directories(tool_dir() / "k3d");
  EXPECT_EQ(runtime_.resolved_text("k8s_check_k3d", json::object()), R"({"type":"notInstalled"})");
  // No k3d at all: no process.
  std::filesystem::remove_all(tool_dir());
  const std::size_t before = runs().size();
  // This relies on neither of the two system folders holding a k3d.
  ScopedEnv no_k3d("PATH", "/usr/bin:/bin");
  EXPECT_EQ(runtime_.resolved_text("k8s_check_k3d", json::object()), R"({"type":"notInstalled"})");
  EXPECT_EQ(runs().size(), before);
  // No data folder: the only error.
  runtime_.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  // Without a data folder the managed path cannot be formed, so the lookup itself throws. A k3d
  // that is absent or fails is a status in the answer, not a refusal.
  EXPECT_EQ(refusal("k8s_check_k3d", json::object()),
            (json{{"type", "Other"}, {"message", "Failed to resolve app data dir: unknown path"}}));
}

// The commands take the plain name "dev", while the state keeps the cluster under "k3d-dev".
// Delete has to translate between the two, and the seeded entry shows whether it did.
TEST_F(K3dCommands, StartStopAndDelete) {
  const auto& state = runtime_.ctx.state;
  auto seed = [&] { runtime_.run(state::record_k8s_cluster_details(state, "k3d-dev", {"k3d-dev", std::nullopt})); };
  seed();
  for (const char* verb : {"start", "stop"}) {
    script_run(std::string("cluster-") + verb, "INFO done\n");
    EXPECT_EQ(runtime_.resolved_text(std::string("k8s_") + verb + "_cluster", {{"name", "my.cluster-1"}}), "null");
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"cluster", verb, "my.cluster-1"}));
  }
  // A failed delete keeps the entry and reports standard error untrimmed.
  script_run("cluster-delete", "out\n", "  FATA no such cluster \n", 1);
  // The message is standard error byte for byte, spaces and line feed included; the "out" on
  // standard output is left out.
  EXPECT_EQ(refusal("k8s_delete_cluster", {{"name", "dev"}}),
            (json{{"type", "K3dCommandFailed"}, {"message", "  FATA no such cluster \n"}}));
  EXPECT_TRUE(runtime_.run(state::k8s_cluster_details_for(state, "k3d-dev")).has_value());
  script_run("cluster-stop", "", "", 1);
  // With nothing on standard error the message stays empty; no general text takes its place.
  EXPECT_EQ(refusal("k8s_stop_cluster", {{"name", "dev"}}), (json{{"type", "K3dCommandFailed"}, {"message", ""}}));
  script_run("cluster-delete", "deleted\n");
  EXPECT_EQ(runtime_.resolved_text("k8s_delete_cluster", {{"name", "dev"}}), "null");
  EXPECT_FALSE(runtime_.run(state::k8s_cluster_details_for(state, "k3d-dev")).has_value());
  // The name is checked before k3d is looked for; no k3d is its own error.
  const std::size_t before = runs().size();
  // As an argument of its own, "-dev" would look like an option to k3d.
  EXPECT_EQ(refusal("k8s_start_cluster", {{"name", "-dev"}})["message"], "Cluster name must not start with a hyphen");
  ScopedEnv no_k3d("PATH", "/usr/bin:/bin");
  EXPECT_EQ(refusal("k8s_stop_cluster", {{"name", "dev"}}), (json{{"type", "K3dNotInstalled"}, {"message", "k3d not installed"}}));
  EXPECT_EQ(runs().size(), before);
  // A name of the wrong type and a missing name are both rejected when the arguments are read.
  EXPECT_FALSE(runtime_.call("k8s_delete_cluster", {{"name", 7}}).resolved);
  EXPECT_FALSE(runtime_.call("k8s_delete_cluster", json::object()).resolved);
}

// The call answers as soon as k3d runs, so the output is checked on the channel, after the wait
// for its closing frame.
TEST_F(K3dCommands, CreateStreamsEveryLineThenDone) {
  // A line of 20 KiB must still arrive as a single log frame.
  const std::string long_line(20 * 1024, 'x');
  // The carriage return of "one" is dropped, and the last line counts without a line feed. The
  // bytes FF FE are not valid UTF-8: that line and the one after it on standard error are not
  // reported, while standard output is still delivered whole.
  script_run("cluster-create", "one\r\ntwo\n" + long_line + "\nlast without a line feed",
             "err one\n\xFF\xFE not text\nafter the bad line\n");
  const json config = {{"name", "dev"}, {"servers", 1}};
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", config}, {"channel", "channel:create"}}), "null");
  const auto frames = ended_frames("channel:create");
  ASSERT_GE(frames.size(), 2u);
  // The two outputs have no fixed order between them, so the lines are compared as a multiset. The
  // last two frames are "done" and "end"; writing the bound as i + 2 avoids an unsigned wrap on a
  // short list.
  std::multiset<std::string> logs;
  for (std::size_t i = 0; i + 2 < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["payload"]["type"], "log") << frames[i];
    logs.insert(frames[i]["payload"]["data"].get<std::string>());
  }
  EXPECT_EQ(logs, (std::multiset<std::string>{"one", "two", long_line, "last without a line feed", "err one"}));
  EXPECT_EQ(frames[frames.size() - 2]["payload"],
            (json{{"type", "done"},
                  {"data", {{"id", "k3d-dev"}, {"name", "dev"}, {"clusterType", "k3d"}, {"status", "running"}, {"context", "k3d-dev"}}}}));
  EXPECT_EQ(frames.back()["type"], "end");
  EXPECT_EQ(runs().back(), (std::vector<std::string>{"cluster", "create", "dev", "--servers", "1"}));
  EXPECT_EQ(runtime_.run(state::k8s_cluster_details_for(runtime_.ctx.state, "k3d-dev")),
            (state::K8sClusterDetails{"k3d-dev", std::nullopt}));
  // Creation records the cluster's details but opens no client for it.
  EXPECT_TRUE(runtime_.ctx.state.k8s_clients->value.empty());
}

TEST_F(K3dCommands, CreateFailures) {
  script_run("cluster-create", "first\nsecond\n", "", 1);
  // The call still resolves, because the exit code is known only after it has answered; the
  // failure arrives on the channel.
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:fail"}}), "null");
  const auto frames = ended_frames("channel:fail");
  // Two log lines, then the error as the closing frame: no "done" comes before it and nothing is
  // stored.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["payload"], (json{{"type", "log"}, {"data", "first"}}));
  EXPECT_EQ(frames[1]["payload"], (json{{"type", "log"}, {"data", "second"}}));
  EXPECT_EQ(frames[2]["type"], "error");
  EXPECT_EQ(frames[2]["payload"]["message"], "k3d command failed: k3d cluster create failed");
  EXPECT_FALSE(runtime_.run(state::k8s_cluster_details_for(runtime_.ctx.state, "k3d-dev")).has_value());

  // A generated name passes the check and keys the stream.
  script_run("cluster-create", "made\n");
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", nullptr}}}, {"channel", "channel:gen"}}), "null");
  ended_frames("channel:gen");
  // The arguments are "cluster", "create", name, so index 2 is the name. Its length is 10 for
  // "tidewharf-" plus 8 digits, 18 in all.
  const std::string generated = runs().back().at(2);
  EXPECT_TRUE(generated.starts_with("tidewharf-") && generated.size() == 18) << generated;

  // Refused before anything runs: nothing on the channel.
  EXPECT_EQ(refusal("k8s_create_cluster", {{"config", {{"name", ""}}}, {"channel", "channel:empty"}})["message"],
            "Cluster name must be 1-64 characters");
  // The server count is text instead of a number, so the configuration cannot be read.
  EXPECT_FALSE(runtime_.call("k8s_create_cluster", {{"config", {{"servers", "1"}}}, {"channel", "channel:bad"}}).resolved);
  {
    ScopedEnv no_k3d("PATH", "/usr/bin:/bin");
    EXPECT_EQ(refusal("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:none"}}),
              (json{{"type", "K3dNotInstalled"}, {"message", "k3d not installed"}}));
  }
  for (const char* handle : {"channel:empty", "channel:bad", "channel:none"}) {
    EXPECT_TRUE(runtime_.channel(handle)->messages().empty()) << handle;
  }
  // A program that is there but cannot be started (here: not executable):
  // the stream's error carries the system's reason.
  install_managed_copy();
  // The managed path is still chosen because something is there. With no execute bit at all,
  // starting it fails even for root.
  std::filesystem::permissions(tool_dir() / "k3d", std::filesystem::perms::owner_read);
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:gone"}}), "null");
  const auto gone = ended_frames("channel:gone");
  EXPECT_EQ(gone.back()["type"], "error");
  EXPECT_EQ(gone.back()["payload"]["message"], "k3d command failed: Permission denied");
}

// Two ways to stop a running creation are covered: a second creation with the same name, and
// stop_stream with the stream's scope and id. After both, the process must be gone, with no "done"
// sent and no details stored.
TEST_F(K3dCommands, AStopKillsTheRunAndStoresNothing) {
  ScopedEnv pid("TIDEWHARF_K3D_PID", (work_.path() / "pid").string());
  script_run("cluster-create", "starting\n");
  // The delay keeps k3d running after its first line, so there is a live process to stop.
  write_bytes(script("cluster-create.delay"), "60");
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:first"}}), "null");
  ASSERT_TRUE(runtime_.channel("channel:first")->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
  // This must be read before the second creation, which writes its own process id to the same
  // file.
  const std::string first_pid = ::tidewharf::testing::read_file(work_.path() / "pid");
  // A second creation of the name stops the first.
  EXPECT_EQ(runtime_.resolved_text("k8s_create_cluster", {{"config", {{"name", "dev"}}}, {"channel", "channel:second"}}), "null");
  ASSERT_TRUE(runtime_.channel("channel:second")->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
  // Signal 0 only asks whether the process exists. A killed child that has not been waited for
  // still exists, so this also needs the child to be reaped. It polls 500 times at 20 ms, about 10
  // seconds.
  auto gone = [](const std::string& pid_text) {
    for (int i = 0; i < 500; ++i) {
      if (::kill(std::stoi(pid_text), 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(gone(first_pid));
  for (const auto& m : runtime_.channel("channel:first")->messages()) EXPECT_EQ(m.find("\"done\""), std::string::npos) << m;
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k3d-create"}, {"id", "dev"}}), "null");
  EXPECT_TRUE(gone(::tidewharf::testing::read_file(work_.path() / "pid")));
  // Leaves time for a late "done" to show up before its absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const auto& m : runtime_.channel("channel:second")->messages()) EXPECT_EQ(m.find("\"done\""), std::string::npos) << m;
  EXPECT_FALSE(runtime_.run(state::k8s_cluster_details_for(runtime_.ctx.state, "k3d-dev")).has_value());
}

TEST_F(K3dCommands, UninstallAndOpenFolder) {
  // Removing a managed copy that is not there counts as success.
  EXPECT_EQ(runtime_.resolved_text("k8s_uninstall_k3d", json::object()), "null");
  install_managed_copy();
  EXPECT_EQ(runtime_.resolved_text("k8s_uninstall_k3d", json::object()), "null");
  EXPECT_FALSE(std::filesystem::exists(tool_dir() / "k3d"));
  EXPECT_TRUE(std::filesystem::exists(test_support::scripted_k3d_dir() / "k3d"));  // the one on PATH stays
  // A folder in the managed copy's place is refused, not deleted.
  std::filesystem::create_directories(tool_dir() / "k3d");
  EXPECT_EQ(refusal("k8s_uninstall_k3d", json::object())["type"], "IoError");
  std::filesystem::remove_all(tool_dir());

  // The folder is made, then handed to the opener, not waited for.
  const auto opener = work_.path() / "opener";
  write_bytes(opener / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TIDEWHARF_OPENED\"\n");
  std::filesystem::permissions(opener / "xdg-open", std::filesystem::perms::owner_all);
  ScopedEnv on_path("PATH", opener.string() + ":/usr/bin:/bin");
  ScopedEnv opened("TIDEWHARF_OPENED", (work_.path() / "opened").string());
  EXPECT_EQ(runtime_.resolved_text("k8s_open_k3d_dir", json::object()), "null");
  // The tool folder was removed above, so it exists here only because the command made it.
  EXPECT_TRUE(std::filesystem::is_directory(tool_dir()));
  // Waits at most 200 times 20 ms, about 4 seconds, for the opener's file.
  for (int i = 0; i < 200 && !std::filesystem::exists(work_.path() / "opened"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(::tidewharf::testing::read_file(work_.path() / "opened"), tool_dir().string() + "\n");
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
