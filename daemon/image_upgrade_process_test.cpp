// The daemon's scheduled image-upgrade check on the test engine, run on
// request: watches of images pushed to a TLS registry on loopback, a
// rate-limited registry stand-in, an unreachable saved host and a webhook
// as the default channel.

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "core/db/pragmas.hpp"
#include "core/image_upgrade/repository.hpp"
#include "daemon/local_settings_test_support.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "testing/engine_images.hpp"
#include "testing/local_registry.hpp"
#include "testing/notification_receiver.hpp"
#include "testing/paths.hpp"
#include "testing/release_feed.hpp"
#include "testing/seeded_tasks.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::daemon {
namespace {

using test_support::Daemon;
using test_support::eventually;
namespace iu = core::image_upgrade;

// The id of a task that is already in the database: the test enables it there and starts it
// through the scheduler's calls.
constexpr const char* kUpgradeTask = "image-upgrade-check-default";

// A loopback port that nothing listens on.
std::uint16_t closed_port() {
  // The zeroed address asks for port 0, so the kernel picks a free port. getsockname reads which
  // one it was, and closing the socket without ever listening leaves connections to it refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port is held in network byte order and must be converted before it is stored as a plain
  // number.
  return ntohs(addr.sin_port);
}

using testing::commit_image;
using testing::create_container;
using testing::push_image;

// The test's own connection to the database file the daemon uses. It stays open while the daemon
// runs, to seed rows beforehand and to read what each run recorded.
class UpgradeRunDb {
 public:
  explicit UpgradeRunDb(const std::filesystem::path& data_dir)
      : db_(core::db::open_database(data_dir / core::db::kDatabaseFileName)) {
    // The daemon writes to the same file, so a locked database is waited on for up to 10 seconds
    // instead of failing at once.
    db_.setBusyTimeout(10000);
  }
  SQLite::Database& db() { return db_; }
  iu::ImageUpgradeWatch watch(const std::string& host_id, const std::string& ref) {
    // The watch must exist, as the result is dereferenced unchecked.
    return *iu::get_subscription(db_, host_id, ref);
  }
  std::vector<iu::CheckHistoryEntry> checks(const std::string& watch_id) {
    // At most ten rows come back, enough for the test's three runs. The callers rely on the newest
    // being first.
    return iu::list_recent_checks(db_, watch_id, 10);
  }

 private:
  SQLite::Database db_;
};

// Three runs of the same task, each building on the one before: the first finds the image current,
// the second finds a newer one and announces it, the third finds the same one and stays silent.
// The rate-limited and the unreachable watches go along in every run.
TEST(ImageUpgradeProcess, ScheduledCheckRecordsAnnouncesOnceAndHonoursRateLimits) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  testing::TempDir dir("tw-upgrade-daemon");
  testing::TempDir registry_dir("tw-upgrade-registry");
  testing::LocalRegistry registry(registry_dir, {.tls = true});
  ASSERT_TRUE(registry.ready()) << testing::read_file(registry_dir / "registry.log");
  testing::ReleaseFeed limited_registry;
  testing::NotificationReceiver receiver({{"POST /hook", {200, "{}", {}}}});
  const std::string port = registry.host().substr(registry.host().find(':') + 1);
  // The process id goes into the image and container names, so that two test processes on one
  // engine do not collide.
  const std::string pid = std::to_string(::getpid());

  // The watched image, this test's own, pushed; a container of it.
  const std::string repo = registry.host() + "/tw/upgrade-" + pid;
  const std::string watched_ref = repo + ":1";
  // The base container exists only to be committed, which gives an image of this test's own to
  // push and watch.
  const std::string base = create_container(engine, "tw-upgrade-base-" + pid, testing::kTestImage);
  const std::string old_image = commit_image(engine, base, repo);
  push_image(engine, repo, "1");
  const std::string container_name = "tw-upgrade-" + pid;
  const std::string watched = create_container(engine, container_name, watched_ref);
  // An image of the rate-limited registry, only tagged here.
  const std::string limited_repo = limited_registry.web_host() + "/tw/limited-" + pid;
  const std::string limited_ref = limited_repo + ":1";
  // The tag lets a container be created from this reference although the image was never pushed to
  // that registry.
  ASSERT_EQ(testing::engine_request(engine, "POST", "/images/" + old_image + "/tag?repo=" + limited_repo + "&tag=1").status,
            201);
  const std::string limited = create_container(engine, "tw-upgrade-limited-" + pid, limited_ref);
  // The check of this watch must get the 429 and remember the wait of 120 seconds.
  limited_registry.route("/v2/tw/limited-" + pid + "/manifests/1",
                         {.status = 429, .body = "", .extra_head = "Retry-After: 120\r\n"});

  // One trust bundle for both registries.
  const auto bundle = dir / "registries.pem";
  // The bundle takes the place of the system's certificates and SSL_CERT_FILE names a single file,
  // so both authorities have to be in it.
  std::ofstream(bundle) << testing::read_file(registry.ca_file()) << testing::read_file(limited_registry.ca_file());

  // Comes before the UPDATE below, which enables the one task under test again. Both happen before
  // the daemon starts.
  testing::disable_seeded_tasks(dir.path());
  test_support::write_local_engine_settings(dir.path(), engine.socket_path);
  UpgradeRunDb store(dir.path());
  store.db().exec(std::string("UPDATE tasks SET enabled = 1 WHERE id = '") + kUpgradeTask + "'");
  // A saved host whose port refuses connections. Its two watches show that one host's failure is
  // recorded on each of them.
  SQLite::Statement host(store.db(),
                         "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, "
                         "connection_type) VALUES ('gone', 'i', 'Gone', 'admin', '127.0.0.1', ?1, 'password', 'tcp')");
  host.bind(1, closed_port());
  host.exec();
  const auto main_watch = iu::add_subscription(store.db(), "LOCALHOST", watched_ref);
  iu::add_subscription(store.db(), "LOCALHOST", limited_ref);
  iu::add_subscription(store.db(), "gone", "app:1");
  iu::add_subscription(store.db(), "gone", "db:1");
  // Pretends that a digest was announced earlier, so the first run can show that finding the image
  // current clears it.
  store.db().exec("UPDATE image_upgrade_watches SET last_notified_digest = 'sha256:announced', last_notified_at = "
                  "'2026-01-01T00:00:00+00:00' WHERE id = '" + main_watch.id + "'");

  Daemon daemon(dir.path(), {{"TIDEWHARF_NOTIFICATION_SECRET_STORE", std::nullopt}, {"SSL_CERT_FILE", bundle.string()}},
                dir / "stderr");
  std::optional<nlohmann::json> discovery;
  // The daemon writes its discovery file once it is up; the calls below need what it holds.
  ASSERT_TRUE(eventually([&] { return (discovery = test_support::read_discovery(dir.path())).has_value(); }))
      << daemon.stderr_text();
  const test_support::DaemonCalls call(*discovery);
  const nlohmann::json channel =
      call("notification_create", {{"name", "Hook"}, {"url", "generic+http://127.0.0.1:" + std::to_string(receiver.port()) + "/hook"}});
  // The daemon creates the channel and gives it its id, so it can be made the default only now
  // that the daemon runs.
  iu::save_default_channels(store.db(), {channel["id"].get<std::string>()});

  // Starts the task and polls the run list until this run has left the running state. Until the
  // run is listed the value stays null, which the is_object test treats as not finished.
  const auto run_now = [&] {
    const std::string run_id = call("scheduler_run_now", {{"taskId", kUpgradeTask}})["runId"];
    nlohmann::json run;
    EXPECT_TRUE(eventually([&] {
      for (const auto& r : call("scheduler_list_runs", {{"taskId", kUpgradeTask}, {"limit", 20}})) {
        if (r["id"] == run_id) run = r;
      }
      return run.is_object() && run["status"] != "running";
    })) << daemon.stderr_text();
    EXPECT_EQ(run["status"], "success") << run.dump() << daemon.stderr_text();
    return run;
  };
  // Every watch got one history row of the last run, all with its one time.
  std::size_t runs = 0;
  // Call it once after each run, as it counts the runs itself. A failed ASSERT leaves only this
  // lambda, not the test. A watch that was skipped must have its row too.
  const auto expect_one_time = [&] {
    ++runs;
    std::set<iu::UtcTime> times;
    for (const auto& w : iu::list_subscriptions(store.db(), std::nullopt)) {
      const auto checks = store.checks(w.id);
      ASSERT_EQ(checks.size(), runs) << w.image_ref;
      times.insert(checks[0].checked_at);
    }
    // The set collapses equal times, so a size of one means that all watches share the run's time.
    EXPECT_EQ(times.size(), 1u) << "run " << runs;
  };

  run_now();
  auto current = store.watch("LOCALHOST", watched_ref);
  EXPECT_EQ(current.last_status, iu::ImageUpgradeStatus::UpToDate) << current.last_error_message.value_or("");
  EXPECT_FALSE(current.last_notified_digest) << "an image found current is announced again when it moves";
  const auto limited_watch = store.watch("LOCALHOST", limited_ref);
  EXPECT_EQ(limited_watch.last_error_message, "rate limited");
  ASSERT_TRUE(limited_watch.retry_after_until && limited_watch.last_checked_at);
  // The window is counted from the time of the check itself, so the difference is exactly the 120
  // seconds of the header.
  EXPECT_EQ(*limited_watch.retry_after_until - *limited_watch.last_checked_at, std::chrono::seconds(120));
  const auto gone_app = store.watch("gone", "app:1");
  const auto gone_db = store.watch("gone", "db:1");
  ASSERT_TRUE(gone_app.last_error_message);
  EXPECT_TRUE(gone_app.last_error_message->starts_with("host: docker: ")) << *gone_app.last_error_message;
  // Both watches of the unreachable host carry the same text, as the error is the host's and not
  // the image's.
  EXPECT_EQ(gone_db.last_error_message, gone_app.last_error_message);
  expect_one_time();
  // Neither a current image nor a failed check sends a notification.
  EXPECT_TRUE(receiver.requests().empty());

  // A new image under the same repository and tag, pushed through the
  // registry's other name so that the container still names its image.
  const std::string other_name = "localhost:" + port + "/tw/upgrade-" + pid;
  const std::string new_image = commit_image(engine, watched, other_name);
  push_image(engine, other_name, "1");

  run_now();
  current = store.watch("LOCALHOST", watched_ref);
  EXPECT_EQ(current.last_status, iu::ImageUpgradeStatus::UpgradeAvailable) << current.last_error_message.value_or("");
  ASSERT_TRUE(current.last_remote_digest);
  const auto received = receiver.wait_for_requests(1);
  ASSERT_EQ(received.size(), 1u) << daemon.stderr_text();
  // The message shows a short digest: sha256: takes seven characters, so sha256:abcdef0123 gives
  // abcdef.
  EXPECT_EQ(nlohmann::json::parse(received[0].body),
            (nlohmann::json{{"title", "1 image update available on Localhost"},
                  {"body", "- " + watched_ref + " -> " + current.last_remote_digest->substr(7, 6) + " (1 container: " +
                               container_name + ")\n\nOpen Tidewharf: tidewharf://"}}));
  // The digest is remembered once it has been announced, which is what keeps the third run silent.
  EXPECT_EQ(current.last_notified_digest, current.last_remote_digest);
  EXPECT_TRUE(store.checks(current.id)[0].notified);
  const auto skipped = store.checks(limited_watch.id)[0];
  // The second run has to fall within 120 seconds of the first for this. The skip gets a history
  // row, but the watch's own last check time stays that of the real request.
  EXPECT_EQ(skipped.error_message, "skipped: retry_after window active");
  EXPECT_EQ(store.watch("LOCALHOST", limited_ref).last_checked_at, limited_watch.last_checked_at);
  expect_one_time();

  run_now();
  EXPECT_EQ(store.watch("LOCALHOST", watched_ref).last_status, iu::ImageUpgradeStatus::UpgradeAvailable);
  // The image is still out of date, but its digest equals the last one announced, so the count
  // stays at the one request of the second run.
  EXPECT_EQ(receiver.requests().size(), 1u) << "an announced digest is not sent again";
  EXPECT_FALSE(store.checks(current.id)[0].notified);
  expect_one_time();

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_exit(), 0) << daemon.stderr_text();
  // Containers go before the images they were created from, since an image in use may refuse
  // removal even by force.
  for (const auto& id : {watched, limited, base}) testing::engine_request(engine, "DELETE", "/containers/" + id + "?force=true");
  for (const auto& image : {watched_ref, limited_ref, other_name + ":1", new_image, old_image}) {
    testing::engine_request(engine, "DELETE", "/images/" + image + "?force=true");
  }
}

}  // namespace
}  // namespace tidewharf::daemon
