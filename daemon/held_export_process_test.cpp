// The daemon's stop, and a client's departure, while an image export's
// commit waits on a disk that does not answer: the tests' FUSE file system
// holds the flush of the export's temporary (held_fs.hpp). The daemon ends
// within its bound whatever the held step does, and an export given up
// before its rename never replaces the user's file.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/backend_host/server.hpp"
#include "core/image/export_journal.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/relayed_engines_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/held_fs.hpp"
#include "testing/raw_connection.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_sshd.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Daemon;
using test_support::eventually;
using testing::HeldFileSystem;

const std::string kEarlier = "the user's earlier archive";
constexpr std::size_t kArchiveSize = 3 * 1024 * 1024;
constexpr const char* kExitWithStepsRunning = "blocking steps still running at exit";
// The stop's bound, with room for the shutdown's other steps on a loaded
// machine under the sanitizers; the exit this guards against never comes.
constexpr auto kStopPromise = core::backend_host::kServerStopBound + 4s;

const std::map<std::string, std::optional<std::string>> kEnv = {{"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"},
                                                                 {"TIDEWHARF_DAEMON_DISABLE_SAMPLING", "1"}};

// What the file holds, in short: an archive that replaced it would fill
// the failure's text.
std::string held_text(const fs::path& path) {
  const std::string text = testing::read_file(path);
  return text.size() <= 64 ? text : text.substr(0, 64) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
}

// Without the file system a test fails under CI=true, and skips elsewhere.
#define TIDEWHARF_REQUIRE_HELD(held, why)                                                                   \
  if (!(held) && testing::running_under_ci()) GTEST_FAIL() << "held file system unavailable: " << (why); \
  if (!(held)) GTEST_SKIP() << "held file system unavailable: " << (why)

// A daemon whose engine serves a 3 MB image archive, the held file system,
// and the user's earlier archive on it, which the export is to replace.
class HeldExport : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_local_engine_settings(dir_.path(), engine_.socket_path());
    daemon_.emplace(dir_.path(), kEnv, dir_ / "stderr");
    client_.emplace(test_support::served_client(dir_.path(), *daemon_));
    std::string why;
    held_ = HeldFileSystem::mount(&why);
    TIDEWHARF_REQUIRE_HELD(held_, why);
    seen_ = held_->backing() / "image.tar";
    std::ofstream(seen_) << kEarlier;
  }

  // Sends the export of the image over the earlier archive and waits until
  // the held file system holds its commit's flush.
  std::unique_ptr<testing::RawConnection> export_until_held() {
    held_->hold_next_fsync();
    auto call = std::make_unique<testing::RawConnection>(client_->endpoint().port);
    call->send(test_support::export_image_request(client_->endpoint().token, "LOCALHOST", "big",
                                                  held_->mount_point() / "image.tar"));
    EXPECT_TRUE(held_->wait_held(test_support::kPatience)) << "the export's flush never came";
    return call;
  }

  bool journal_empty() const {
    const fs::path journal = core::image::daemon_export_journal_dir(dir_.path());
    return !fs::exists(journal) || fs::is_empty(journal);
  }

  testing::TempDir dir_{"tw-held-export"};
  testing::ScriptedEngine engine_{{{"GET /images/big/get", {200, std::string(kArchiveSize, 'e')}}}};
  std::optional<Daemon> daemon_;
  std::optional<core::rpc::DaemonClient> client_;
  // After the daemon: released and unmounted before the daemon is killed
  // (a thread held in a flush could not be).
  std::unique_ptr<HeldFileSystem> held_;
  fs::path seen_;  // the archive below the mount, as the backing folder has it
};

// SIGTERM while the commit's flush waits for good: the abandoned call can
// never end, and the daemon still exits 0 within its bound, without a
// sanitizer's word and without waiting for the step (the flush only fails
// once the exit kills its thread). The user's file is as it was; the
// partial file the held step could not remove goes at the next start.
TEST_F(HeldExport, TheStopEndsTheDaemonWithinItsBoundWhileACommitNeverEnds) {
  const auto call = export_until_held();
  ASSERT_EQ(test_support::partial_files_beside(seen_), 1u);

  daemon_->signal(SIGTERM);
  const auto from = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon_->wait_exit(), 0) << daemon_->stderr_text();
  const auto took = since(from);
  EXPECT_LT(took, kStopPromise) << took.count() << " ms: " << daemon_->stderr_text();
  const std::string said = daemon_->stderr_text();
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
  EXPECT_NE(said.find(kExitWithStepsRunning), std::string::npos) << said;
  EXPECT_EQ(held_text(seen_), kEarlier);
  EXPECT_FALSE(journal_empty());

  Daemon next(dir_.path(), kEnv, dir_ / "stderr-next");
  test_support::served_client(dir_.path(), next);
  EXPECT_EQ(test_support::partial_files_beside(seen_), 0u) << next.stderr_text();
  EXPECT_TRUE(journal_empty());
  EXPECT_EQ(held_text(seen_), kEarlier);
  next.signal(SIGTERM);
  EXPECT_EQ(next.wait_exit(), 0) << next.stderr_text();
}

// SIGTERM while the flush is held; the stop abandons the call (closing its
// connection) and only then does the flush end, within the stop's bound:
// the commit does not rename, its temporary goes at once, the daemon ends
// in order.
TEST_F(HeldExport, AnExportAbandonedAtTheStopNeverReplacesItsPath) {
  const auto call = export_until_held();

  daemon_->signal(SIGTERM);
  const auto from = std::chrono::steady_clock::now();
  const std::string answer = call->read(test_support::kPatience);
  EXPECT_TRUE(call->closed());
  EXPECT_EQ(answer, "") << "an abandoned call was answered";
  // The abandonment reaches the call on the daemon's task thread right
  // after it closed the connection; the flush ends a little later.
  std::this_thread::sleep_for(200ms);
  held_->release();
  EXPECT_EQ(daemon_->wait_exit(), 0) << daemon_->stderr_text();
  EXPECT_LT(since(from), kStopPromise) << daemon_->stderr_text();
  const std::string said = daemon_->stderr_text();
  EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
  EXPECT_EQ(said.find(kExitWithStepsRunning), std::string::npos) << said;
  EXPECT_EQ(held_text(seen_), kEarlier);
  EXPECT_EQ(test_support::partial_files_beside(seen_), 0u);
  EXPECT_TRUE(journal_empty());
}

// The client leaves while the flush is held; once it ends, the commit does
// not rename and its temporary goes. The daemon serves on: the next export
// goes through.
TEST_F(HeldExport, AnExportWhoseClientLeavesDuringItsCommitNeverReplacesItsPath) {
  const auto call = export_until_held();

  call->close();
  // Nothing outside the daemon shows when it has seen the client go: it
  // reads the connection's end at once, on a task thread that is idle.
  std::this_thread::sleep_for(500ms);
  held_->release();
  ASSERT_TRUE(eventually([&] { return test_support::partial_files_beside(seen_) == 0; })) << daemon_->stderr_text();
  EXPECT_EQ(held_text(seen_), kEarlier);
  EXPECT_TRUE(eventually([&] { return journal_empty(); }));

  testing::RawConnection next(client_->endpoint().port);
  next.send(test_support::export_image_request(client_->endpoint().token, "LOCALHOST", "big",
                                               held_->mount_point() / "after.tar"));
  const std::string answer = next.read(test_support::kPatience, testing::RawConnection::whole_answer);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_EQ(fs::file_size(held_->backing() / "after.tar"), kArchiveSize);
  daemon_->signal(SIGTERM);
  EXPECT_EQ(daemon_->wait_exit(), 0) << daemon_->stderr_text();
}


// The same departure on every kind of connection the export runs over (the
// test engine through a local socket, a saved TCP host, and a saved SSH
// host with the engine behind the private sshd), each followed by an
// export that is not held and does replace the file.
TEST(HeldExportOverEachConnection, AClientThatLeavesDuringTheCommitLeavesThePathAndTheNextExportReplacesIt) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::TempDir relays("tw-held-relay");
  testing::TempDir dir("tw-held-kinds");
  test_support::RelayedEngines engines(engine, sshd, relays.path(), dir.path());
  Daemon daemon(dir.path(), kEnv, dir / "stderr");
  const core::rpc::DaemonClient client = test_support::served_client(dir.path(), daemon);
  std::string why;
  const std::unique_ptr<HeldFileSystem> held = HeldFileSystem::mount(&why);
  TIDEWHARF_REQUIRE_HELD(held, why);
  auto add_host = [&](const nlohmann::json& params) { return test_support::create_host(client, params); };
  const std::string token = client.endpoint().token;
  for (const auto& kind : engines.kinds(add_host)) {
    SCOPED_TRACE(kind.what);
    const fs::path seen = held->backing() / (std::string(kind.what) + ".tar");
    const fs::path target = held->mount_point() / seen.filename();
    std::ofstream(seen) << kEarlier;

    held->hold_next_fsync();
    testing::RawConnection call(client.endpoint().port);
    call.send(test_support::export_image_request(token, kind.host, kind.image, target));
    ASSERT_TRUE(held->wait_held(test_support::kPatience)) << "the export's flush never came: " << daemon.stderr_text();
    call.close();
    // As above: the daemon reads the connection's end at once.
    std::this_thread::sleep_for(500ms);
    held->release();
    ASSERT_TRUE(eventually([&] { return test_support::partial_files_beside(seen) == 0; })) << daemon.stderr_text();
    EXPECT_EQ(held_text(seen), kEarlier);

    testing::RawConnection next(client.endpoint().port);
    next.send(test_support::export_image_request(token, kind.host, kind.image, target));
    const std::string answer = next.read(test_support::kPatience, testing::RawConnection::whole_answer);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
    EXPECT_GT(fs::file_size(seen), kEarlier.size()) << held_text(seen);
    EXPECT_EQ(test_support::partial_files_beside(seen), 0u);
  }
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
}

}  // namespace
}  // namespace tidewharf::daemon
