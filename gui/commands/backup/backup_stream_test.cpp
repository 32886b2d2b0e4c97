// backup_container and restore_container through the command handler on the
// test engine: the frames a channel receives, the stream keys and a stop.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <random>

#include "gui/commands/backup/backup_recovery.hpp"
#include "gui/commands/backup/backup_test_support.hpp"
#include "testing/async.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/offline_backup_engine.hpp"
#include "testing/paths.hpp"
#include "testing/pipe_reading.hpp"

namespace tidewharf::gui::commands::backup_test {
namespace {

namespace fs = std::filesystem;

const std::string kBackupPid = std::to_string(::getpid());

json backup_args(const std::string& container, const fs::path& out, json options = {{"pause", true}}) {
  return {{"containerId", container}, {"savePath", out.string()}, {"options", std::move(options)}, {"channel", "ch"}};
}
json restore_args(const fs::path& archive, json options) {
  return {{"backupPath", archive.string()}, {"options", std::move(options)}, {"channel", "ch"}};
}

// The frames are numbered from 0 and the last one is the end frame.
void expect_numbered_to_end(const std::vector<json>& frames) {
  ASSERT_FALSE(frames.empty());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i]["seq"], i) << frames[i];
  EXPECT_EQ(frames.back(), (json{{"seq", frames.size() - 1}, {"type", "end"}}));
}

std::vector<json> payloads(const std::vector<json>& frames) {
  std::vector<json> out;
  for (const auto& f : frames) {
    if (f["type"] == "data") out.push_back(f["payload"]);
  }
  return out;
}

struct BackupSubjects {
  BackupCommandHarness& h;
  std::vector<std::string> names;
  ~BackupSubjects() {
    for (const auto& n : names) h.request("DELETE", "/containers/" + n + "?force=true");
    h.request("DELETE", "/images/" + h.image_repo() + ":1?force=true");
  }
};

TEST(BackupCommands, BackupRestoreAndTheirKeys) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  BackupCommandHarness h(engine);
  testing::TempDir dir("tw-gbk");
  const std::string web = "tw-gbk-web-" + kBackupPid, other = "tw-gbk-other-" + kBackupPid;
  const std::string restored = "tw-gbk-restored-" + kBackupPid;
  BackupSubjects subjects{h, {web, other, restored}};
  const std::string web_id = h.make_container(web);
  h.make_container(other);
  const fs::path archive = dir / "web.tar.gz";
  std::ofstream(archive) << "an older file";
  // Saved through a link to it: the link stays, the file keeps its bits.
  fs::permissions(archive, fs::perms(0640));
  const fs::path link = dir / "saved.tar.gz";
  fs::create_symlink("web.tar.gz", link);

  auto first = std::make_shared<testing::RecordingChannel>();
  ASSERT_EQ(h.call("backup_container", backup_args(web, link), first), "ok null");
  EXPECT_EQ(h.call("backup_container", backup_args(web, dir / "again.tar.gz")),
            ("error " + nlohmann::ordered_json{{"type", "Conflict"}, {"message", "backup task already running: " + web}}.dump()));
  auto second = std::make_shared<testing::RecordingChannel>();
  EXPECT_EQ(h.call("backup_container", backup_args(other, dir / "other.tar.gz"), second), "ok null");

  // By its id the container has another key, but the engine's one backup
  // per container still holds.
  auto by_id = std::make_shared<testing::RecordingChannel>();
  EXPECT_EQ(h.call("backup_container", backup_args(web_id, dir / "by-id.tar.gz"), by_id), "ok null");
  const auto refused_twice = frames_until_last(*by_id).back();
  EXPECT_EQ(refused_twice["type"], "error");
  EXPECT_NE(refused_twice["payload"].value("message", "").find("backup already running for container"), std::string::npos)
      << refused_twice;

  const auto frames = frames_until_last(*first);
  expect_numbered_to_end(frames);
  const auto items = payloads(frames);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items.front(), (json{{"type", "Stage"}, {"name", "Inspecting container"}, {"current", 1}, {"total", 5}}));
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    EXPECT_TRUE(items[i]["type"] == "Stage" || items[i]["type"] == "BytesWritten") << items[i];
  }
  // The older file is replaced.
  EXPECT_EQ(items.back(), (json{{"type", "Completed"}, {"path", link.string()}, {"size", fs::file_size(archive)}}));
  EXPECT_EQ(testing::read_file(archive).substr(0, 2), "\x1f\x8b");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(archive).permissions(), fs::perms(0640));
  EXPECT_EQ(frames_until_last(*second).back()["type"], "end");
  EXPECT_FALSE(h.registered(web));
  auto again = std::make_shared<testing::RecordingChannel>();
  EXPECT_EQ(h.call("backup_container", backup_args(web, archive), again), "ok null") << "free once the first ended";
  EXPECT_EQ(frames_until_last(*again).back()["type"], "end");

  // Restores are keyed by their path as written: the same path collides,
  // another spelling of it does not (that one fails in the core, which
  // knows no bind mount 7).
  auto restore = std::make_shared<testing::RecordingChannel>();
  ASSERT_EQ(h.call("restore_container",
                   restore_args(archive, {{"container_name", restored}, {"volume_strategy", "Rename"}}), restore),
            "ok null");
  EXPECT_EQ(h.call("restore_container", restore_args(archive, {{"volume_strategy", "Skip"}})),
            ("error " + nlohmann::ordered_json{{"type", "Conflict"}, {"message", "backup task already running: restore-" + archive.string()}}
                            .dump()));
  auto spelled = std::make_shared<testing::RecordingChannel>();
  const fs::path other_spelling = dir.path() / "." / "web.tar.gz";
  EXPECT_EQ(h.call("restore_container",
                   restore_args(other_spelling, {{"volume_strategy", "Skip"},
                                                 {"bind_mount_remaps", {{{"index", 7}, {"new_host_path", "/srv"},
                                                                         {"restore_data", false}}}}}),
                   spelled),
            "ok null");
  const auto refused = frames_until_last(*spelled);
  EXPECT_EQ(refused.back()["payload"]["message"], "invalid param: bindMountRemaps contains unknown bind mount index 7")
      << refused.back();

  const auto restore_frames = frames_until_last(*restore);
  expect_numbered_to_end(restore_frames);
  const auto restore_items = payloads(restore_frames);
  ASSERT_FALSE(restore_items.empty());
  const auto inspected = h.request("GET", "/containers/" + restored + "/json");
  ASSERT_EQ(inspected.status, 200) << inspected.body;
  EXPECT_EQ(restore_items.back(),
            (json{{"type", "Completed"}, {"path", json::parse(inspected.body)["Id"]}, {"size", 0}}));
  EXPECT_FALSE(h.registered("restore-" + archive.string()));
}

TEST(BackupCommands, WithoutAnEngineNothingStartsAndTheKeyStaysFree) {
  testing::TempDir dir("tw-gbk-dead");
  const std::string dead = (dir / "none.sock").string();
  BackupCommandHarness h(testing::TestEngine{dead, "unix://" + dead});
  auto channel = std::make_shared<testing::RecordingChannel>();
  const auto answer = h.call("backup_container", backup_args("web", dir / "web.tar.gz"), channel);
  EXPECT_TRUE(answer.starts_with(R"(error {"type":"DockerApiError")")) << answer;
  EXPECT_FALSE(h.registered("web"));
  const auto restore = h.call("restore_container", restore_args(dir / "web.tar.gz", {{"volume_strategy", "Skip"}}), channel);
  EXPECT_TRUE(restore.starts_with(R"(error {"type":"DockerApiError")")) << restore;
  EXPECT_FALSE(h.registered("restore-" + (dir / "web.tar.gz").string()));
  EXPECT_TRUE(channel->messages().empty());
}

// An engine that lacks the helper image and cannot pull it: the stream ends
// with the engine's failure (its code), told as what the backup needed,
// over the local socket, over TCP and over SSH alike.
TEST(BackupCommands, AHelperImageThatCannotBePulledIsAnEngineError) {
  testing::ScriptedEngine scripted(testing::offline_backup_routes());
  const testing::TestEngine engine{scripted.socket_path(), "unix://" + scripted.socket_path()};
  const auto fails_as_an_engine_error = [&](BackupCommandHarness& h) {
    testing::TempDir dir("tw-gbk-offline");
    auto channel = std::make_shared<testing::RecordingChannel>();
    ASSERT_EQ(h.call("backup_container", backup_args("web", dir / "web.tar.gz"), channel), "ok null")
        << json(scripted.requests()).dump();
    const auto frames = frames_until_last(*channel);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["type"], "error");
    EXPECT_EQ(frames.back()["payload"], (json{{"code", "docker_error"}, {"message", testing::offline_pull_error()}}));
    EXPECT_FALSE(fs::exists(dir / "web.tar.gz"));
  };
  testing::LoopbackRelay relay(scripted.socket_path());
  const std::pair<const char*, state::DockerClient> connections[] = {
      {"local", state::DockerClient::local("LOCALHOST", scripted.socket_path())},
      {"tcp", state::DockerClient::tcp("LOCALHOST", "tcp://127.0.0.1:" + std::to_string(relay.port()))},
  };
  for (const auto& [kind, connection] : connections) {
    SCOPED_TRACE(kind);
    BackupCommandHarness h(engine, connection);
    fails_as_an_engine_error(h);
  }
  SCOPED_TRACE("ssh");
  TIDEWHARF_REQUIRE_SSHD(sshd);
  BackupCommandHarness h(engine, sshd);
  ASSERT_EQ(h.forwarded(), "ok null");
  ASSERT_EQ(h.connection_key(), sshd.user + "@127.0.0.1:" + std::to_string(sshd.port));
  fails_as_an_engine_error(h);
  EXPECT_GT(h.ssh_connections(), 0);
}

// A new container `name` with a folder of `dir` bound into it, holding
// 32 MiB that do not compress, and a paused backup of it started and seen
// copying that folder: it is still running when the test acts on it. The
// backup's channel, or none (the failure added) when it got no further.
std::shared_ptr<testing::RecordingChannel> start_backup_copying_bound_data(BackupCommandHarness& h,
                                                                           const std::string& name,
                                                                           const testing::TempDir& dir,
                                                                           std::uint64_t seed) {
  fs::create_directories(dir / "bound");
  {
    std::mt19937_64 random(seed);
    std::ofstream data(dir / "bound" / "data", std::ios::binary);
    for (int i = 0; i < (32 << 20) / 8; ++i) {
      const auto word = random();
      data.write(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  h.make_container(name, {{"Binds", {(dir / "bound").string() + ":/bound"}}});
  auto channel = std::make_shared<testing::RecordingChannel>();
  const std::string started = h.call(
      "backup_container",
      backup_args(name, dir / "out.tar.gz", {{"pause", true}, {"include_bind_mount_indices", {0}}}), channel);
  if (started != "ok null") {
    ADD_FAILURE() << "backup_container answered " << started;
    return nullptr;
  }
  if (!channel->wait_for([](const std::string& m) { return m.find("Backing up bind mount") != std::string::npos; },
                         60s)) {
    ADD_FAILURE() << "the backup never began copying the bound folder";
    return nullptr;
  }
  return channel;
}

// The backup images committed from `name` that the engine still has.
std::size_t committed_images(BackupCommandHarness& h, const std::string& name) {
  std::size_t count = 0;
  for (const auto& image : json::parse(h.request("GET", "/images/json").body)) {
    for (const auto& tag : image.value("RepoTags", json::array())) {
      if (tag.get<std::string>().rfind("tidewharf-backup/" + name + ":", 0) == 0) ++count;
    }
  }
  return count;
}

TEST(BackupCommands, AStopEndsTheFramesAndUndoesTheBackup) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  BackupCommandHarness h(engine);
  testing::TempDir dir("tw-gbk-stop");
  const std::string name = "tw-gbk-stop-" + kBackupPid;
  BackupSubjects subjects{h, {name}};
  // Enough data that the copy is still running when the stop comes.
  const auto channel = start_backup_copying_bound_data(h, name, dir, 7);
  ASSERT_TRUE(channel);
  // Meanwhile its record names the paused container and the connection, so
  // a start after a crash can undo it.
  const fs::path records = desktop_backup_journal_dir(h.data_dir());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(records)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const json record = json::parse(testing::read_file(files[0]));
  EXPECT_EQ(record["pausedContainer"], json::parse(h.request("GET", "/containers/" + name + "/json").body)["Id"]);
  EXPECT_EQ(record["engine"], (json{{"Local", {"LOCALHOST", engine.socket_path}}})) << record;
  EXPECT_EQ(record["hostId"], "LOCALHOST:" + engine.socket_path);
  ASSERT_EQ(h.call("stop_stream", {{"scope", "backup"}, {"id", name}}), "ok null");
  const std::size_t sent = channel->messages().size();
  EXPECT_FALSE(h.registered(name));

  // The job's own clean-up: the container runs again and the image it
  // committed is gone.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool undone = false;
  while (!undone && std::chrono::steady_clock::now() < deadline) {
    const auto state = json::parse(h.request("GET", "/containers/" + name + "/json").body)["State"];
    undone = state["Paused"] == false && committed_images(h, name) == 0;
    if (!undone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(undone);
  // Undone by the job itself, the record is gone too.
  const auto forgotten = std::chrono::steady_clock::now() + 10s;
  while (!fs::is_empty(records) && std::chrono::steady_clock::now() < forgotten) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::is_empty(records));
  EXPECT_EQ(channel->messages().size(), sent) << channel->messages().back();
  EXPECT_FALSE(ends_stream(channel->messages())) << "a stopped stream sends no end frame";
  EXPECT_FALSE(fs::exists(dir / "out.tar.gz"));
}

// The engine goes away while the backup has the container paused: the job
// cannot undo anything there, so its record stays, naming the paused
// container and the committed image, and the next start undoes them once
// the engine is back.
TEST(BackupCommands, AnEngineLostMidBackupKeepsItsRecordForTheNextStart) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::TempDir dir("tw-gbk-lost");
  auto relay = std::make_unique<testing::LoopbackRelay>(engine.socket_path);
  BackupCommandHarness h(engine, state::DockerClient::tcp("LOCALHOST", "tcp://127.0.0.1:" + std::to_string(relay->port())));
  const std::string name = "tw-gbk-lost-" + kBackupPid;
  BackupSubjects subjects{h, {name}};
  const auto inspect = [&] { return json::parse(h.request("GET", "/containers/" + name + "/json").body); };
  const auto channel = start_backup_copying_bound_data(h, name, dir, 11);
  ASSERT_TRUE(channel);
  // The engine is gone: every connection dropped, none taken.
  relay.reset();
  const auto frames = frames_until_last(*channel);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["type"], "error") << frames.back();

  const fs::path records = desktop_backup_journal_dir(h.data_dir());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(records)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const json record = json::parse(testing::read_file(files[0]));
  EXPECT_EQ(inspect()["State"]["Paused"], true);
  EXPECT_EQ(record["pausedContainer"], inspect()["Id"]) << record;
  ASSERT_TRUE(record["committedImage"].is_string()) << record;
  EXPECT_EQ(committed_images(h, name), 1u);
  EXPECT_FALSE(fs::exists(dir / "out.tar.gz"));

  // The next start, the engine back.
  core::backup::InterruptedBackupEngine engine_of = [&](const core::backup::BackupJournalRecord&)
      -> boost::asio::awaitable<core::backup::RecordEngine> {
    co_return core::engine::EngineClient(core::engine::EngineEndpoint::unix_socket(engine.socket_path));
  };
  testing::run_async(core::backup::recover_interrupted_backups(records, engine_of));
  EXPECT_EQ(inspect()["State"]["Paused"], false);
  EXPECT_EQ(committed_images(h, name), 0u);
  EXPECT_TRUE(fs::is_empty(records));
}

}  // namespace
}  // namespace tidewharf::gui::commands::backup_test

namespace tidewharf::gui::commands::backup_test {
namespace {

// The desktop always replaces its output: what that cannot do is refused
// before the container is touched, a pipe is written in place, and an
// archive to restore must be a file.
TEST(BackupCommands, TheOutputIsLookedAtFirstAPipeIsWrittenInPlaceAndAPipeIsNoArchive) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  BackupCommandHarness h(engine);
  testing::TempDir dir("tw-gbk-out");
  const std::string web = "tw-gbk-out-" + kBackupPid;
  BackupSubjects subjects{h, {web}};
  h.make_container(web);
  fs::create_directory(dir / "folder");

  auto refused = std::make_shared<testing::RecordingChannel>();
  ASSERT_EQ(h.call("backup_container", backup_args(web, dir / "folder"), refused), "ok null");
  const auto frames = frames_until_last(*refused);
  ASSERT_EQ(frames.size(), 1u) << "the run began: " << frames.front();
  EXPECT_EQ(frames.back()["payload"]["message"], "cannot write " + (dir / "folder").string() + ": Is a directory")
      << frames.back();

  const fs::path pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testing::PipeReader reader(pipe);
  auto into_pipe = std::make_shared<testing::RecordingChannel>();
  ASSERT_EQ(h.call("backup_container", backup_args(web, pipe), into_pipe), "ok null");
  const auto done = payloads(frames_until_last(*into_pipe));
  ASSERT_FALSE(done.empty());
  const std::string archive = reader.finish();
  EXPECT_EQ(done.back(), (json{{"type", "Completed"}, {"path", pipe.string()}, {"size", archive.size()}}));
  EXPECT_EQ(archive.substr(0, 2), "\x1f\x8b");
  EXPECT_TRUE(fs::is_fifo(pipe));

  auto restore = std::make_shared<testing::RecordingChannel>();
  ASSERT_EQ(h.call("restore_container", restore_args(pipe, {{"volume_strategy", "Skip"}}), restore), "ok null");
  EXPECT_EQ(frames_until_last(*restore).back()["payload"]["message"],
            "invalid param: archivePath is not a regular file: " + pipe.string());
}

}  // namespace
}  // namespace tidewharf::gui::commands::backup_test
