// A check of one watch, asked for through check_image_upgrade_now, on the
// test engine: images pushed to a TLS registry that asks for a login (the
// login stored in the database), a rate-limited registry stand-in, the
// program's own WSL2 engine (a modelled distro) and a saved SSH host.
#include "gui/services/image_upgrade/check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/db/timestamp.hpp"
#include "core/host_crud/host_crud.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/state_file.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "platform/base64.hpp"
#include "testing/command_runtime.hpp"
#include "testing/engine_images.hpp"
#include "testing/local_registry.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/release_feed.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::services::image_upgrade {
namespace {

using nlohmann::json;

// Commands over a data folder whose "LOCALHOST" is the test engine.
class CheckNow : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown runs all the same, hence its own
  // look at engine_.
  void SetUp() override {
    engine_ = testing::test_engine(&why_);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why_;
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    testing::write_local_engine_settings(dir_.path(), engine_->socket_path);
    rt_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }
  // Containers go first, so that no image is still in use when its turn comes. The replies are not
  // looked at, so something already gone does not fail the test.
  void TearDown() override {
    if (!engine_) return;
    for (const auto& c : containers_) testing::engine_request(*engine_, "DELETE", "/containers/" + c + "?force=true");
    for (const auto& i : images_) testing::engine_request(*engine_, "DELETE", "/images/" + i + "?force=true");
  }
  // The name joins the process id and the number of containers so far, so runs side by side on one
  // engine do not collide: the first of process 4242 is tw-iu-check-4242-0. The returned value is
  // the engine's id for it, which the watch's container briefs are compared with.
  std::string container(const std::string& image) {
    const std::string name = "tw-iu-check-" + std::to_string(::getpid()) + "-" + std::to_string(containers_.size());
    containers_.push_back(testing::create_container(*engine_, name, image));
    return containers_.back();
  }
  std::string watch(const std::string& host, const std::string& image) {
    return json::parse(rt_.resolved_text("add_image_upgrade_watch", {{"hostId", host}, {"imageRef", image}}))["id"];
  }
  testing::CommandAnswer check(const std::string& id) { return rt_.call("check_image_upgrade_now", {{"id", id}}); }
  // For checks that must give an answer, a status of "error" included. Tests of a refused command
  // call check and read the error text themselves.
  json checked(const std::string& id) {
    const auto got = check(id);
    EXPECT_TRUE(got.resolved) << got.text;
    return json::parse(got.text);
  }
  // Gives JSON null when the list has no watch of that id.
  json watch_record(const std::string& id) {
    for (auto& w : json::parse(rt_.resolved_text("list_image_upgrade_watches", json::object()))) {
      if (w["id"] == id) return w;
    }
    return nullptr;
  }
  json history(const std::string& id) {
    return json::parse(rt_.resolved_text("list_image_upgrade_checks", {{"watchId", id}}));
  }
  // Opens a connection for the one statement and closes it on return, so the test holds none while
  // a command runs.
  void exec(const std::string& sql) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    db.exec(sql);
  }
  // Puts a made-up notice on the watch, so that a test can tell whether a check cleared the cursor
  // or left it alone.
  void set_cursor(const std::string& id) {
    exec("UPDATE image_upgrade_watches SET last_notified_digest = 'sha256:announced', "
         "last_notified_at = '2026-01-01T00:00:00+00:00' WHERE id = '" + id + "'");
  }

  std::string why_;
  std::optional<testing::TestEngine> engine_;
  testing::TempDir dir_{"tw-iu-check"};
  testing::CommandRuntime rt_;
  std::vector<std::string> containers_;
  std::vector<std::string> images_;
};

TEST_F(CheckNow, RecordsEachOutcomeOfTheRegistryAndTheEngine) {
  // Under CI a missing registry program fails the test, so that it cannot be passed over unnoticed
  // there; elsewhere it is only a skip.
  if (!testing::LocalRegistry::installed()) {
    if (testing::running_under_ci()) FAIL() << "docker-registry is not installed";
    GTEST_SKIP() << "docker-registry is not installed";
  }
  testing::TempDir registry_dir("tw-iu-registry");
  testing::LocalRegistry registry(registry_dir, {.tls = true, .user = "tw", .password = "s3cret"});
  ASSERT_TRUE(registry.ready()) << testing::read_file(registry_dir / "registry.log");
  testing::ReleaseFeed limited_registry;
  // Each server has a CA file of its own while SSL_CERT_FILE names a single file, so both go into
  // one bundle.
  const auto bundle = dir_ / "registries.pem";
  // The stream is a temporary that closes at the end of the statement, so the bundle is complete
  // before the variable points to it.
  std::ofstream(bundle) << testing::read_file(registry.ca_file()) << testing::read_file(limited_registry.ca_file());
  testing::ScopedEnv trust("SSL_CERT_FILE", bundle.string());
  // The login as the check finds it: a registry row whose URL has the host of the references
  // below, and a credential row with the password in base64.
  exec("INSERT INTO registries (id, name, type, url) VALUES ('r1', 'local', 'custom', 'https://" + registry.host() + "')");
  exec("INSERT INTO registry_credentials (id, registry_id, username, credential) VALUES ('r1', 'r1', 'tw', '" +
       platform::encode_base64("s3cret") + "')");

  const std::string pid = std::to_string(::getpid());
  const std::string repo = registry.host() + "/tw/iu-check-" + pid;
  const std::string ref = repo + ":1";
  // The engine's push takes a login of its own, base64 of a JSON object. It is separate from the
  // database row, which is what the check uses.
  const std::string login = platform::encode_base64(
      json{{"username", "tw"}, {"password", "s3cret"}, {"serveraddress", registry.host()}}.dump());
  // A commit needs a container to start from: base runs the plain test image, its commit becomes
  // tag 1, and user is the container of that tag which the check has to find.
  const std::string base = container(testing::kTestImage);
  images_.push_back(ref);
  const std::string old_image = testing::commit_image(*engine_, base, repo);
  // Pushing from this engine gives the local image and the registry's tag the same digest, which
  // is what makes the first check up to date.
  testing::push_image(*engine_, repo, "1", login);
  const std::string user = container(ref);
  const std::string id = watch("LOCALHOST", ref);
  // The cursor is set first, so that finding it null afterwards shows the check cleared it, not
  // that it was never there.
  set_cursor(id);

  // Up to date: one instant in the answer, the history row and the watch.
  const json fresh = checked(id);
  ASSERT_EQ(fresh["status"], "up_to_date") << fresh;
  const std::string digest = fresh["remoteDigest"];
  // rfind from position 0 can match only at the start, so this is a test of the prefix.
  EXPECT_EQ(digest.rfind("sha256:", 0), 0u);
  EXPECT_EQ(fresh["errorMessage"], nullptr);
  const json rows = history(id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["checkedAt"], fresh["lastCheckedAt"]);
  EXPECT_EQ(rows[0]["trigger"], "manual");
  EXPECT_EQ(rows[0]["notified"], false);
  // The offset is written as "+00:00", so no Z may appear.
  EXPECT_EQ(std::string(fresh["lastCheckedAt"]).find('Z'), std::string::npos);
  json stored = watch_record(id);
  EXPECT_EQ(stored["lastCheckedAt"], fresh["lastCheckedAt"]);
  EXPECT_EQ(stored["lastNotifiedDigest"], nullptr);
  EXPECT_EQ(stored["lastNotifiedAt"], nullptr);
  // Only user counts. The tag was committed from base, but base itself runs the test image.
  ASSERT_EQ(stored["lastAffectedContainers"].size(), 1u) << stored;
  EXPECT_EQ(stored["lastAffectedContainers"][0]["id"], user);
  // The local digest may have the repository in front of the "sha256:" part, so only its end is
  // compared.
  EXPECT_TRUE(std::string(stored["lastAffectedContainers"][0]["localDigest"]).ends_with(digest)) << stored;

  // A new image under the tag in the registry, the old one here: an
  // upgrade, and the notice cursor stays.
  const std::string new_image = testing::commit_image(*engine_, base, repo, "1", "&changes=ENV%20TW_IU%3D2");
  // The added environment entry gives this image other content, so after the push the registry's
  // tag has another digest.
  testing::push_image(*engine_, repo, "1", login);
  // The commit moved the tag on this engine too, so it is put back on the old image. Otherwise the
  // local side would match the registry and no upgrade would show. The new image is then deleted
  // by its id.
  ASSERT_EQ(testing::engine_request(*engine_, "POST", "/images/" + old_image + "/tag?repo=" + repo + "&tag=1").status, 201);
  testing::engine_request(*engine_, "DELETE", "/images/" + new_image + "?force=true");
  // Set again, since the up-to-date check above cleared it.
  set_cursor(id);
  const json newer = checked(id);
  EXPECT_EQ(newer["status"], "upgrade_available") << newer;
  EXPECT_NE(newer["remoteDigest"], digest);
  stored = watch_record(id);
  EXPECT_EQ(stored["lastNotifiedDigest"], "sha256:announced");
  EXPECT_EQ(stored["lastRemoteDigest"], newer["remoteDigest"]);

  // No container of the reference.
  const json orphan = checked(watch("LOCALHOST", repo + ":unused"));
  // The time is copied from the answer itself, so the comparison pins down the other three values
  // and also that there are no further keys.
  EXPECT_EQ(orphan, (json{{"status", "orphaned"}, {"remoteDigest", nullptr}, {"errorMessage", nullptr},
                          {"lastCheckedAt", orphan["lastCheckedAt"]}}));

  // Rate limited: the wait is recorded, and the next check asks again.
  const std::string limited_repo = limited_registry.web_host() + "/tw/limited-" + pid;
  const std::string limited_ref = limited_repo + ":1";
  images_.push_back(limited_ref);
  // The same image under the limited server's name. Nothing is pushed there, because its manifest
  // route answers 429 whatever the image.
  ASSERT_EQ(testing::engine_request(*engine_, "POST", "/images/" + ref + "/tag?repo=" + limited_repo + "&tag=1").status,
            201);
  // Without a container of this reference the check would come out as orphaned, like the one
  // above.
  container(limited_ref);
  const std::string manifest = "/v2/tw/limited-" + pid + "/manifests/1";
  limited_registry.route(manifest, {.status = 429, .body = "", .extra_head = "Retry-After: 120\r\n"});
  const std::string limited = watch("LOCALHOST", limited_ref);
  // The second round runs while the wait from the first still stands, so it shows whether a
  // desktop check honours that wait.
  for (int round = 1; round <= 2; ++round) {
    const json answer = checked(limited);
    EXPECT_EQ(answer["status"], "error") << answer;
    EXPECT_EQ(answer["errorMessage"], "rate limited");
    EXPECT_EQ(answer["remoteDigest"], nullptr);
    const auto at = core::db::read_timestamp_column(std::string(answer["lastCheckedAt"]), why_);
    ASSERT_TRUE(at) << answer;
    // The wait counts from the recorded instant of the check: checked at 10:00:00 with 120 seconds
    // to wait, the watch holds 10:02:00.
    EXPECT_EQ(watch_record(limited)["retryAfterUntil"], core::db::format_rfc3339_utc(*at + std::chrono::seconds(120)));
    std::size_t asked = 0;
    // Each request that names the manifest adds one, the bool counting as 0 or 1. The server keeps
    // its requests across rounds, so the total equals the round number.
    for (const auto& r : limited_registry.requests()) asked += r.find(manifest) != std::string::npos;
    EXPECT_EQ(asked, static_cast<std::size_t>(round)) << "the retry-after does not hold a desktop check back";
  }
  EXPECT_EQ(history(limited).size(), 2u);
}

TEST_F(CheckNow, CommandFailuresWriteNothing) {
  // The text of a refused command is the error as JSON, with its kind and its message apart.
  const json unknown = json::parse(check("no-such-watch").text);
  EXPECT_EQ(unknown, (json{{"type", "NotFound"}, {"message", "Image upgrade watch no-such-watch not found"}}));

  // Adding a watch does not need a saved host of that id, so the failure first shows when the
  // check loads the target.
  const std::string gone = watch("no-such-host", "app:1");
  const auto refused = check(gone);
  EXPECT_FALSE(refused.resolved);
  const json why = json::parse(refused.text);
  EXPECT_EQ(why["type"], "Other");
  // Only the step in front is fixed here; the cause after it is the host store's wording.
  EXPECT_EQ(std::string(why["message"]).rfind("resolve image upgrade watch host target: ", 0), 0u) << why;
  EXPECT_TRUE(history(gone).empty());
  // The status the watch had before the check, so the refusal did not touch its last-check columns
  // either.
  EXPECT_EQ(watch_record(gone)["lastStatus"], "unknown");
  EXPECT_EQ(rt_.ctx.state.daemon_client_slot->value, nullptr) << "the check never needs the daemon";
}

TEST_F(CheckNow, TheProgramsOwnWsl2EngineIsStartedForIt) {
  // From here on "LOCALHOST" means the program's own WSL2 engine instead of the test engine's
  // socket.
  std::ofstream(dir_ / "persist.json") << R"({"persist":{"localConnectionType":"wsl2"}})";
  const std::string id = watch("LOCALHOST", "app:1");
  // No runtime has been put into the state yet, so the start is refused. The message shows the
  // layers: the check's own step in front, and from "wsl2 daemon" on the text that start_daemon
  // throws.
  const json none = json::parse(check(id).text);
  EXPECT_EQ(none["type"], "Other");
  EXPECT_EQ(none["message"],
            "resolve image upgrade watch host context: docker: wsl2 daemon: Other error: WSL runtime is not initialized")
      << none;
  EXPECT_TRUE(history(id).empty());

  // A modelled distro: its engine is started, then asked for the containers.
  testing::TempDir wsl_dir("tw-iu-wsl");
  auto distro = std::make_shared<core::wsl::test::FakeDistro>();
  core::wsl::WslRuntime runtime({wsl_dir.path(), "", core::wsl::test::quick_wsl_timings()}, distro);
  // The same watch is checked again, now with a runtime in the state that the start can use.
  rt_.run(state::set_wsl_runtime(rt_.ctx.state, runtime));
  const json answer = checked(id);
  // Stopped before the assertions, because a failed ASSERT leaves the test at once and would skip
  // this step.
  rt_.run(core::wsl::stop_wsl_health_monitor(runtime));
  EXPECT_EQ(distro->launches, 1);
  const auto port = core::wsl::read_wsl_state_file(wsl_dir.path());
  ASSERT_TRUE(port);
  // The modelled engine accepts connections but is no engine: the listing
  // fails, which the check records as its result.
  EXPECT_EQ(answer["status"], "error") << answer;
  // One row, where the same command wrote none before: this time the host was resolved, and the
  // failure belongs to the check itself.
  EXPECT_EQ(history(id).size(), 1u);
}

TEST_F(CheckNow, ASavedSshHostIsReachedThroughItsForward) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  // A server for this test, whose log is read at the end to show that the connection really went
  // through it.
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  ::tidewharf::ipc::HostFields fields =
      gui::test_support::saved_ssh_host_fields(sshd, server.port(), sshd.host_key("host_ed25519"));
  // This path lies on the remote machine, where the forward has to end at the engine's socket.
  fields.socket_path = sshd.remote_socket;
  const std::string host = gui::test_support::save_ssh_host(dir_.path(), fields);
  // The remote engine's marker container; its image's registry is out of
  // reach here, so the check ends in an error after listing it. Other tests
  // may run containers of the same image on that engine meanwhile, so the
  // marker is looked for among them rather than counted alone.
  const std::string id = watch(host, "tidewharf-remote:latest");
  const json answer = checked(id);
  EXPECT_EQ(answer["status"], "error") << answer;
  const json stored = watch_record(id);
  const json& affected = stored["lastAffectedContainers"];
  ASSERT_TRUE(affected.is_array()) << stored;
  EXPECT_TRUE(std::any_of(affected.begin(), affected.end(),
                          [](const json& c) { return c.value("name", "") == "tidewharf-remote-marker"; }))
      << stored;
  // At least one login is asked for, as the number of connections a check opens is not what is
  // tested here.
  EXPECT_GE(testing::occurrences(server.log_text(), "Accepted password"), 1u);
}

}  // namespace
}  // namespace tidewharf::gui::services::image_upgrade
