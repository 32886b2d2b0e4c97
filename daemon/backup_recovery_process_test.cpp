// A daemon killed in the middle of a backup, and the next daemon undoing
// what that backup had changed on the engine and on disk.

#include <signal.h>

#include <functional>
#include <sstream>
#include <thread>

#include "core/backup/backup_journal.hpp"
#include "core/rpc/daemon_frame_stream.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/relayed_engines_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "ipc_types/backup.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::Daemon;

// The lines of a daemon's log that warn or tell of an error.
std::vector<std::string> warnings_in(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos) out.push_back(line);
  }
  return out;
}

class InterruptedBackup : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!engine_) return;
    request("POST", "/containers/" + name_ + "/unpause");
    request("DELETE", "/containers/" + name_ + "?force=true");
    for (const auto& helper : helpers()) request("DELETE", "/containers/" + helper + "?force=true");
    for (const auto& image : backup_images()) request("DELETE", "/images/" + image + "?force=true");
    request("DELETE", "/volumes/" + volume_ + "?force=true");
  }
  testing::EngineReply request(const std::string& method, const std::string& path, const std::string& body = "") {
    return testing::engine_request(*engine_, method, path, body);
  }
  bool paused() {
    const auto reply = request("GET", "/containers/" + name_ + "/json");
    return reply.status == 200 && Json::parse(reply.body)["State"]["Paused"].get<bool>();
  }
  // The helpers of any backup of this test's volume that carry a job label.
  std::vector<std::string> helpers() {
    std::vector<std::string> out;
    const auto reply =
        request("GET", "/containers/json?all=true&filters=%7B%22label%22%3A%5B%22tidewharf.backup.job%22%5D%7D");
    for (const auto& c : Json::parse(reply.body)) {
      for (const auto& m : c.value("Mounts", Json::array())) {
        if (m.value("Name", "") == volume_) out.push_back(c["Id"]);
      }
    }
    return out;
  }
  std::vector<std::string> backup_images() {
    std::vector<std::string> out;
    for (const auto& image : Json::parse(request("GET", "/images/json").body)) {
      for (const auto& tag : image.value("RepoTags", Json::array())) {
        if (tag.get<std::string>().rfind("tidewharf-backup/" + name_ + ":", 0) == 0) out.push_back(tag);
      }
    }
    return out;
  }
  bool empty_or_missing(const fs::path& dir) { return !fs::exists(dir) || fs::is_empty(dir); }
  std::string names_in(const fs::path& dir) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out += e.path().filename().string() + " ";
    return out;
  }

  // A running container whose volume takes a while to copy and to pack:
  // data that does not compress. The daemon's settings name the engine, and
  // its temporary folder is the test's own.
  void make_subject(const testing::TestEngine& engine) {
    engine_ = engine;
    test_support::write_local_engine_settings(dir_.path(), engine.socket_path);
    fs::create_directories(tmp_);
    ASSERT_EQ(request("POST", "/volumes/create", Json{{"Name", volume_}}.dump()).status, 201);
    const Json filler = {{"Image", testing::kTestImage},
                         {"Cmd", {"sh", "-c", "head -c 64000000 /dev/urandom > /v/blob"}},
                         {"HostConfig", {{"Binds", {volume_ + ":/v"}}}}};
    const auto filled = request("POST", "/containers/create", filler.dump());
    ASSERT_EQ(filled.status, 201) << filled.body;
    const std::string filler_id = Json::parse(filled.body)["Id"];
    request("POST", "/containers/" + filler_id + "/start");
    request("POST", "/containers/" + filler_id + "/wait");
    request("DELETE", "/containers/" + filler_id + "?force=true");
    const Json subject = {{"Image", testing::kTestImage},
                          {"Cmd", {"sleep", "600"}},
                          {"HostConfig", {{"Binds", {volume_ + ":/data"}}}}};
    const auto created = request("POST", "/containers/create?name=" + name_, subject.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    ASSERT_EQ(request("POST", "/containers/" + name_ + "/start").status, 204);
  }
  // The subject's backup, paused, into the test's folder.
  Json backup_body() const {
    return {{"params",
             {{"containerId", name_},
              {"outputPath", (dir_ / "web.tar.gz").string()},
              {"pause", true},
              {"includeBindMountIndices", Json::array()},
              {"overwriteOutput", false}}},
            {"confirm", true}};
  }
  // Runs the subject's backup on `daemon` until its stage `stage` begins and
  // `when` holds, then does `interrupt`; false when the stage never came.
  bool interrupt_backup(Daemon& daemon, const std::string& stage_prefix, const std::function<bool()>& when,
                        const std::function<void()>& interrupt) {
    const auto client = test_support::served_client(dir_.path(), daemon);
    const Json body = backup_body();
    return testing::run_async([&]() -> boost::asio::awaitable<bool> {
      auto stream = co_await core::rpc::open_daemon_stream<ipc::ContainerBackupProgress>(
          client, "/v1/container/backup:stream", body, "LOCALHOST");
      while (auto frame = co_await stream.next()) {
        const auto* item = frame->kind.item();
        const auto* stage = item ? std::get_if<ipc::BackupStage>(&item->value) : nullptr;
        if (stage == nullptr || stage->name.rfind(stage_prefix, 0) != 0) continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!when() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!when()) co_return false;
        interrupt();
        co_return true;
      }
      co_return false;
    }());
  }
  // Whether nothing the backup changed is left: the container runs
  // unpaused, and no helper, image, staging folder or record remains.
  bool undone() {
    return !paused() && helpers().empty() && backup_images().empty() && empty_or_missing(tmp_) &&
           empty_or_missing(dir_ / "backup-journal");
  }
  std::string left() {
    return "paused " + std::to_string(paused()) + ", helpers " + std::to_string(helpers().size()) + ", images " +
           std::to_string(backup_images().size()) + ", in the temporary folder: " + names_in(tmp_) +
           ", records: " + names_in(dir_ / "backup-journal");
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}, {"TMPDIR", tmp_.string()}};
  }

  std::optional<testing::TestEngine> engine_;
  testing::TempDir dir_{"tw-bkrec"};
  std::string suffix_ = std::to_string(::getpid());
  std::string name_ = "tw-bkrec-" + suffix_;
  std::string volume_ = "tw-bkrec-vol-" + suffix_;
  fs::path tmp_ = dir_ / "tmp";
};

TEST_F(InterruptedBackup, TheNextDaemonUndoesWhatAKilledOneLeft) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  make_subject(engine);
  {
    Daemon first(dir_.path(), env(), dir_ / "stderr-1");
    // Killed while its helper copies the volume, the stream still open.
    const bool killed = interrupt_backup(first, "Backing up volume", [&] { return !helpers().empty(); }, [&] {
      ::kill(first.pid(), SIGKILL);
      first.wait_exit();
    });
    ASSERT_TRUE(killed) << first.stderr_text();
  }
  ASSERT_TRUE(paused());
  ASSERT_EQ(helpers().size(), 1u);
  ASSERT_EQ(backup_images().size(), 1u);
  ASSERT_FALSE(empty_or_missing(tmp_));
  ASSERT_FALSE(empty_or_missing(dir_ / "backup-journal"));

  Daemon second(dir_.path(), env(), dir_ / "stderr-2");
  test_support::served_client(dir_.path(), second);
  const bool all_undone = test_support::eventually([&] { return undone(); });
  const std::string log = second.stderr_text();
  EXPECT_TRUE(all_undone) << left() << "\n"
                          << (helpers().empty() ? "" : request("GET", "/containers/" + helpers()[0] + "/json").body)
                          << "\n"
                          << log;
  const auto running = Json::parse(request("GET", "/containers/" + name_ + "/json").body)["State"];
  EXPECT_TRUE(running["Running"].get<bool>());
  const std::vector<std::string> steps = {"unpaused container ", "removed its helper containers",
                                          "removed image tidewharf-backup/", "removed its staging folder " + tmp_.string()};
  for (const std::string& step : steps) {
    EXPECT_NE(log.find(step), std::string::npos) << step << "\n" << log;
  }
}

// A backup the daemon's stop interrupts while it packs its archive: what
// the stop left, the backup's own undo cut short included, is undone at the
// next start, and what that undo had already removed counts as removed,
// with no warning.
TEST_F(InterruptedBackup, ABackupStoppedWhileItPacksIsUndoneAtTheNextStartWithoutAWarning) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  make_subject(engine);
  {
    Daemon first(dir_.path(), env(), dir_ / "stderr-1");
    const bool stopped = interrupt_backup(first, "Packing archive", [] { return true; }, [&] { first.signal(SIGTERM); });
    ASSERT_TRUE(stopped) << first.stderr_text();
    ASSERT_EQ(first.wait_exit(), 0) << first.stderr_text();
  }
  Daemon second(dir_.path(), env(), dir_ / "stderr-2");
  test_support::served_client(dir_.path(), second);
  const bool all_undone = test_support::eventually([&] { return undone(); });
  const std::string log = second.stderr_text();
  EXPECT_TRUE(all_undone) << left() << "\n" << log;
  EXPECT_FALSE(fs::exists(dir_ / "web.tar.gz"));
  EXPECT_EQ(warnings_in(log), std::vector<std::string>{}) << log;
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait_exit(), 0) << log;
}

// A record whose saved host was deleted can never be undone from here: the
// start tells once what it left on that host, and forgets it. A saved host
// that does not answer now keeps its record for the next start.
TEST_F(InterruptedBackup, AHostNoLongerSavedIsToldOnceAndForgotten) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine_ = engine;
  test_support::write_local_engine_settings(dir_.path(), engine.socket_path);
  std::string down_host;
  {
    Daemon first(dir_.path(), {}, dir_ / "stderr-0");
    std::optional<Json> discovery;
    ASSERT_TRUE(test_support::eventually([&] { return (discovery = test_support::read_discovery(dir_.path())).has_value(); }))
        << first.stderr_text();
    const test_support::DaemonCalls call(*discovery);
    down_host = call("host_create", {{"label", "down"}, {"icon", "i"}, {"connectionType", "tcp"},
                                     {"address", "127.0.0.1"}, {"port", testing::unused_loopback_port()}})["id"];
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait_exit(), 0) << first.stderr_text();
  }
  const fs::path records = dir_ / "backup-journal";
  const std::string gone_job = "tw-gone-job-" + suffix_, down_job = "tw-down-job-" + suffix_;
  const std::string gone_host = "tw-gone-host-" + suffix_;
  for (const auto& [job, host] : {std::pair{gone_job, gone_host}, std::pair{down_job, down_host}}) {
    fs::create_directories(dir_ / job);
    core::backup::BackupJournal(records, {.job_id = job,
                                          .host_id = host,
                                          .container_id = "web",
                                          .paused_container = "0123abcd",
                                          .committed_image = "tidewharf-backup/web:20261229000000",
                                          .staging_folder = (dir_ / job).string()})
        .save();
  }
  const auto record_of = [&](const std::string& job) { return fs::exists(records / (job + ".json")); };
  ASSERT_TRUE(record_of(gone_job) && record_of(down_job)) << names_in(records);

  const std::string told = "interrupted backup " + gone_job + ": container 0123abcd on " + gone_host +
                           " (no longer a saved host) was left paused and cannot be reached again from here";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    Daemon daemon(dir_.path(), {}, dir_ / ("stderr-" + std::to_string(start)));
    test_support::served_client(dir_.path(), daemon);
    const bool looked = test_support::eventually([&] {
      return !fs::exists(dir_ / gone_job) && !fs::exists(dir_ / down_job) &&
             daemon.stderr_text().find("interrupted backup " + down_job + ": host " + down_host +
                                       " cannot be reached now") != std::string::npos;
    });
    const std::string log = daemon.stderr_text();
    EXPECT_TRUE(looked) << log;
    EXPECT_EQ(testing::occurrences(log, told), start == 1 ? 1u : 0u) << log;
    EXPECT_FALSE(record_of(gone_job)) << names_in(records);
    EXPECT_TRUE(record_of(down_job)) << names_in(records);
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), 0) << log;
  }
}


// The undo at the start finds the image a record names already gone, on
// every kind of engine a backup runs on (the local engine, a saved TCP
// host, a saved SSH host with its engine behind the private sshd): each
// counts as removed, without a warning, and the record is forgotten.
TEST(InterruptedBackupOverEachConnection, AnImageAlreadyGoneCountsAsRemoved) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::TempDir relays("tw-bkgone-relay");
  testing::TempDir dir("tw-bkgone");
  test_support::RelayedEngines engines(engine, sshd, relays.path(), dir.path());
  std::vector<test_support::RelayedEngines::Kind> kinds;
  {
    Daemon first(dir.path(), {}, dir / "stderr-0");
    std::optional<Json> discovery;
    ASSERT_TRUE(test_support::eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
        << first.stderr_text();
    const test_support::DaemonCalls call(*discovery);
    kinds = engines.kinds([&](const Json& params) { return call("host_create", params)["id"].get<std::string>(); });
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait_exit(), 0) << first.stderr_text();
  }
  const fs::path records = dir / "backup-journal";
  const std::string suffix = std::to_string(::getpid());
  std::vector<std::string> images;
  for (const auto& kind : kinds) {
    const std::string job = std::string("tw-bkgone-") + kind.what + "-" + suffix;
    images.push_back("tidewharf-backup/" + job + ":20261229-000000");
    core::backup::BackupJournal(records, {.job_id = job,
                                          .host_id = kind.host,
                                          .container_id = job,
                                          .committed_image = images.back(),
                                          .staging_folder = (dir / job).string()})
        .save();
  }

  Daemon second(dir.path(), {}, dir / "stderr-1");
  test_support::served_client(dir.path(), second);
  const bool forgotten = test_support::eventually([&] { return !fs::exists(records) || fs::is_empty(records); });
  const std::string log = second.stderr_text();
  EXPECT_TRUE(forgotten) << log;
  for (const std::string& image : images) EXPECT_NE(log.find("removed image " + image), std::string::npos) << log;
  EXPECT_EQ(warnings_in(log), std::vector<std::string>{}) << log;
  second.signal(SIGTERM);
  EXPECT_EQ(second.wait_exit(), 0) << log;
}

}  // namespace
}  // namespace tidewharf::daemon
