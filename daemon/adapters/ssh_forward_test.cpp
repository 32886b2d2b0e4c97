#include "daemon/adapters/ssh_forward.hpp"

#include "forward/forward_registry.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <thread>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/run_command.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon::adapters {
namespace {

using nlohmann::json;

// Saved SSH hosts in a fresh data folder, reached through the daemon's own
// wiring (build_daemon_context), served over HTTP.
class SshHosts : public ::testing::Test {
 protected:
  // The fields of a saved SSH host on the loopback port, pinned to `pin`.
  json host_params(const std::string& label, std::uint16_t port, const std::pair<std::string, std::string>& pin,
                   const std::string& password, const std::optional<std::string>& socket_path = std::nullopt,
                   const std::string& preference = "podman") {
    json params = {{"label", label},
                   {"icon", "server"},
                   {"connectionType", "ssh"},
                   {"address", "127.0.0.1"},
                   {"port", port},
                   {"username", user_},
                   {"authType", "password"},
                   {"credential", password},
                   {"runtimePreference", preference},
                   {"hostKeyAlgorithm", pin.first},
                   {"hostKeyFingerprint", pin.second}};
    if (socket_path) params["socketPath"] = *socket_path;
    return params;
  }

  // Saves the host through the daemon's own host_create, pinned to `pin`;
  // answers the new host's id.
  std::string add_host(test_support::ServedDaemon& served, const std::string& label, std::uint16_t port,
                       const std::pair<std::string, std::string>& pin, const std::string& password,
                       const std::optional<std::string>& socket_path = std::nullopt,
                       const std::string& preference = "podman") {
    const json params = host_params(label, port, pin, password, socket_path, preference);
    const test_support::Reply created =
        served.call("/v1/call/host_create", json{{"params", params}, {"confirm", false}}.dump());
    EXPECT_EQ(created.status, 200u) << created.body;
    EXPECT_EQ(created.body.find(password), std::string::npos);
    return json::parse(created.body)["id"].get<std::string>();
  }

  // The daemon's own wiring (build_daemon_context) over the fresh data
  // folder's database.
  DaemonContext daemon_context() {
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    return build_daemon_context(dir_.path(), std::make_shared<core::db::DbWorker>(dir_ / "tidewharf.db"));
  }

  test_support::Reply list_on(test_support::ServedDaemon& served, const std::string& host) {
    return served.call("/v1/call/list_container", json{{"params", {{"all", true}}}, {"confirm", false}}.dump(),
                       {{"X-Tidewharf-Host", host}});
  }

  testing::TempDir dir_{"tw-sshhost"};
  std::string user_;
};

TEST_F(SshHosts, SavedHostListsTheRemoteEngineThroughOneReusedForward) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  user_ = sshd.user;
  // The remote user's runtime folder holds the engine socket where a
  // rootless Podman would keep its own.
  const std::string runtime_dir = (dir_ / "xdg").string();
  std::filesystem::create_directories(runtime_dir + "/podman");
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  std::filesystem::create_symlink(sshd.remote_socket, runtime_dir + "/podman/podman.sock");
  testing::PrivateSshd server(sshd, {"host_ed25519"}, {"SetEnv XDG_RUNTIME_DIR=" + runtime_dir});
  testing::PrivateSshd rekeyed(sshd, {"host_rsa"});

  const DaemonContext context = daemon_context();
  test_support::ServedDaemon served(context);
  const auto pin = sshd.host_key("host_ed25519");
  const std::string far = add_host(served, "far", server.port(), pin, sshd.password());
  const std::string moved = add_host(served, "moved", rekeyed.port(), pin, sshd.password());

  const test_support::Reply first = list_on(served, far);
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_NE(first.body.find("tidewharf-remote-marker"), std::string::npos) << first.body.substr(0, 400);
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  const auto forward = context.shared().forwards->find(key);
  ASSERT_TRUE(forward);
  const std::size_t logins = testing::occurrences(server.log_text(), "Accepted password");

  const test_support::Reply again = list_on(served, far);
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_NE(again.body.find("tidewharf-remote-marker"), std::string::npos);
  EXPECT_EQ(context.shared().forwards->find(key), forward);
  EXPECT_EQ(testing::occurrences(server.log_text(), "Accepted password"), logins);

  // The local engine lacks the remote one's container.
  const auto local = testing::engine_request(engine, "GET", "/containers/json?all=1");
  EXPECT_EQ(local.body.find("tidewharf-remote-marker"), std::string::npos);

  const test_support::Reply refused = list_on(served, moved);
  EXPECT_EQ(refused.status, 500u);
  const auto rsa = sshd.host_key("host_rsa");
  EXPECT_EQ(json::parse(refused.body)["error"], "ssh host key mismatch: expected " + pin.first + " " + pin.second +
                                                    ", got " + rsa.first + " " + rsa.second)
      << refused.body;
  EXPECT_EQ(testing::occurrences(rekeyed.log_text(), "userauth-request"), 0u);
  for (const auto* body : {&first.body, &refused.body}) {
    EXPECT_EQ(body->find(sshd.password()), std::string::npos);
  }
  testing::run_async(stop_and_remove_forward(context.shared(), key));
  EXPECT_FALSE(context.shared().forwards->find(key));
  EXPECT_TRUE(forward->forward.task()->wait_ended(std::chrono::milliseconds(0)));

  // The exit's stop of every forward sees each task's thread end.
  ASSERT_EQ(list_on(served, far).status, 200u);
  const auto renewed = context.shared().forwards->find(key);
  ASSERT_TRUE(renewed);
  const auto tasks = context.shared().forwards->stop_all();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].first, key);
  EXPECT_TRUE(forward::wait_forward_tasks_ended(tasks, std::chrono::seconds(10)).empty());
  EXPECT_FALSE(context.shared().forwards->find(key));
  EXPECT_FALSE(renewed->forward.running());
}

// A socket path saved with the host is the one used: no discovery runs, so
// the engine at the well-known path (absent here) is never asked, and a
// saved path that does not exist fails with the socket test's error.
TEST_F(SshHosts, SavedSocketPathIsTheOneForwarded) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  user_ = sshd.user;
  const DaemonContext context = daemon_context();
  test_support::ServedDaemon served(context);
  const auto pin = sshd.host_key("host_ed25519");
  const std::string named =
      add_host(served, "named", sshd.port, pin, sshd.password(), "  " + sshd.remote_socket + " ", "docker");
  const std::string missing_path = (dir_ / "no-engine.sock").string();
  const std::string missing = add_host(served, "missing", sshd.port, pin, sshd.password(), missing_path, "auto");

  // The failing host first: both share one target text, and so one forward.
  const test_support::Reply refused = list_on(served, missing);
  EXPECT_EQ(refused.status, 500u) << refused.body;
  const std::string error = json::parse(refused.body)["error"];
  EXPECT_NE(error.find("remote command `test -S '" + missing_path + "'` exited with status 1"), std::string::npos)
      << error;
  EXPECT_EQ(error.find("failed to resolve remote socket"), std::string::npos) << error;

  const test_support::Reply listed = list_on(served, named);
  ASSERT_EQ(listed.status, 200u) << listed.body;
  EXPECT_NE(listed.body.find("tidewharf-remote-marker"), std::string::npos) << listed.body.substr(0, 400);
  testing::run_async(stop_and_remove_forward(context.shared(), sshd.user + "@127.0.0.1:" + std::to_string(sshd.port)));
}

// A saved host's changes take effect on its next call. Each host_update
// (and the host_delete) stops the forward its old settings admitted before
// it answers, that forward's thread ended and its engine client forgotten;
// the next call connects and checks with what is saved now, and the right
// settings again work again.
TEST_F(SshHosts, AnUpdatedHostsNextCallUsesWhatIsSavedNow) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  user_ = sshd.user;
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  testing::PrivateSshd rekeyed(sshd, {"host_rsa"});
  const DaemonContext context = daemon_context();
  test_support::ServedDaemon served(context);
  const auto pin = sshd.host_key("host_ed25519");
  const auto rsa = sshd.host_key("host_rsa");
  const json right = host_params("far", server.port(), pin, sshd.password(), sshd.remote_socket, "docker");
  const std::string host = add_host(served, "far", server.port(), pin, sshd.password(), sshd.remote_socket, "docker");
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  const auto update = [&](json params) {
    params["id"] = host;
    return served.call("/v1/call/host_update", json{{"params", params}, {"confirm", false}}.dump());
  };
  const auto lists = [&] {
    const test_support::Reply listed = list_on(served, host);
    return listed.status == 200 && listed.body.find("tidewharf-remote-marker") != std::string::npos;
  };
  const auto error_of = [](const test_support::Reply& reply) -> std::string {
    const json body = json::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : reply.body;
  };
  ASSERT_TRUE(lists());

  // A call still in flight over the forward when it is stopped ends, no
  // matter how.
  const auto first = context.shared().forwards->find(key);
  ASSERT_TRUE(first);
  const std::uint16_t first_port = first->forward.local_port();
  auto in_flight = std::async(std::launch::async, [first_port] {
    return testing::run_command("curl -s -m 60 http://127.0.0.1:" + std::to_string(first_port) + "/events");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::string missing = (dir_ / "no-engine.sock").string();
  struct Change {
    const char* name;
    std::function<void(json&)> edit;
    std::string error;  // what the next call fails with
  };
  const std::vector<Change> changes = {
      {"another pin",
       [&](json& p) {
         p["hostKeyAlgorithm"] = rsa.first;
         p["hostKeyFingerprint"] = rsa.second;
       },
       "ssh host key mismatch: expected " + rsa.first + " " + rsa.second + ", got " + pin.first + " " + pin.second},
      {"another password", [](json& p) { p["credential"] = "not-the-password"; },
       "resolve remote socket path: Authentication (with password) failed"},
      {"another socket path", [&](json& p) { p["socketPath"] = missing; },
       "remote command `test -S '" + missing + "'` exited with status 1"},
      {"another login", [](json& p) { p["username"] = "nobody"; },
       "resolve remote socket path: Authentication (with password) failed"},
      {"another port", [&](json& p) { p["port"] = rekeyed.port(); },
       "ssh host key mismatch: expected " + pin.first + " " + pin.second + ", got " + rsa.first + " " + rsa.second},
  };
  for (const Change& change : changes) {
    const auto before = context.shared().forwards->find(key);
    ASSERT_TRUE(before) << change.name;
    EXPECT_TRUE(context.shared().engine_clients.contains(key)) << change.name;
    json changed = right;
    change.edit(changed);
    const test_support::Reply updated = update(changed);
    ASSERT_EQ(updated.status, 200u) << change.name << ": " << updated.body;
    // Stopped before the answer: out of the table, its thread over, its
    // engine client gone.
    EXPECT_FALSE(context.shared().forwards->find(key)) << change.name;
    EXPECT_TRUE(before->forward.task()->wait_ended(std::chrono::milliseconds(0))) << change.name;
    EXPECT_FALSE(context.shared().engine_clients.contains(key)) << change.name;
    if (in_flight.valid()) {
      EXPECT_EQ(in_flight.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      in_flight.get();
    }

    const test_support::Reply refused = list_on(served, host);
    EXPECT_NE(refused.status, 200u) << change.name;
    EXPECT_NE(error_of(refused).find(change.error), std::string::npos) << change.name << ": " << refused.body;
    EXPECT_EQ(refused.body.find(sshd.password()), std::string::npos) << change.name;

    ASSERT_EQ(update(right).status, 200u) << change.name;
    EXPECT_TRUE(lists()) << change.name << ": the right settings again";
  }

  // A deleted host's forward goes with it.
  const auto last = context.shared().forwards->find(key);
  ASSERT_TRUE(last);
  const test_support::Reply deleted =
      served.call("/v1/call/host_delete", json{{"params", {{"hostId", host}}}, {"confirm", true}}.dump());
  ASSERT_EQ(deleted.status, 200u) << deleted.body;
  EXPECT_FALSE(context.shared().forwards->find(key));
  EXPECT_TRUE(last->forward.task()->wait_ended(std::chrono::milliseconds(0)));
  EXPECT_FALSE(context.shared().engine_clients.contains(key));
  EXPECT_NE(list_on(served, host).status, 200u);
  EXPECT_FALSE(context.shared().forwards->find(key));
}

// A host deleted while its first call starts the host's forward (its SSH
// server slow to accept, so the start holds the target's turn with nothing
// stored yet) answers only once that start has ended, and leaves no
// forward for the host: not the one the start stored meanwhile, with its
// session and its local socket.
TEST_F(SshHosts, ADeleteWhileTheHostsFirstForwardStartsLeavesNoForwardForIt) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  user_ = sshd.user;
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const DaemonContext context = daemon_context();
  test_support::ServedDaemon served(context);
  const auto pin = sshd.host_key("host_ed25519");
  const std::string host = add_host(served, "far", server.port(), pin, sshd.password(), sshd.remote_socket, "docker");
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  auto& forwards = *context.shared().forwards;

  server.pause();
  auto first = std::async(std::launch::async, [&] { return list_on(served, host); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (forwards.turns().targets_of_host(host).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(forwards.turns().targets_of_host(host), std::vector<std::string>{key});
  EXPECT_FALSE(forwards.find(key));
  auto deleted = std::async(std::launch::async, [&] {
    return served.call("/v1/call/host_delete", json{{"params", {{"hostId", host}}}, {"confirm", true}}.dump());
  });
  // It waits for the start, which waits for the server.
  EXPECT_EQ(deleted.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  server.resume();
  const test_support::Reply removal = deleted.get();
  EXPECT_EQ(removal.status, 200u) << removal.body;
  // The first call ends either way: answered, or its forward retired
  // under it.
  first.get();
  EXPECT_FALSE(forwards.find(key));
  EXPECT_EQ(testing::run_async(forwards.keys_of_host(host)), std::vector<std::string>{});
  EXPECT_EQ(forwards.turns().targets_of_host(host), std::vector<std::string>{});
}

// A forward is only reused for the settings and pin it was started for,
// whoever changed the saved host: here the row itself, as the desktop
// program's host-key trust writes a pin into the shared database.
TEST_F(SshHosts, AForwardServesOnlyTheSettingsItWasStartedFor) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  user_ = sshd.user;
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const DaemonContext context = daemon_context();
  test_support::ServedDaemon served(context);
  const auto pin = sshd.host_key("host_ed25519");
  const auto rsa = sshd.host_key("host_rsa");
  const std::string host = add_host(served, "far", server.port(), pin, sshd.password(), sshd.remote_socket, "docker");
  ASSERT_EQ(list_on(served, host).status, 200u);
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  const auto before = context.shared().forwards->find(key);
  ASSERT_TRUE(before);

  {
    SQLite::Database db(dir_ / "tidewharf.db", SQLite::OPEN_READWRITE);
    SQLite::Statement pinning(db, "UPDATE ssh_connections SET host_key_algorithm = ?1, host_key_fingerprint = ?2");
    pinning.bind(1, rsa.first);
    pinning.bind(2, rsa.second);
    ASSERT_EQ(pinning.exec(), 1);
  }
  const test_support::Reply refused = list_on(served, host);
  EXPECT_EQ(refused.status, 500u) << refused.body;
  EXPECT_EQ(json::parse(refused.body)["error"],
            "ssh host key mismatch: expected " + rsa.first + " " + rsa.second + ", got " + pin.first + " " + pin.second);
  EXPECT_FALSE(context.shared().forwards->find(key));
  EXPECT_TRUE(before->forward.task()->wait_ended(std::chrono::milliseconds(0)));
}

TEST(SshForwardErrors, MapToHostResolveErrors) {
  namespace hr = core::host_resolver;
  const auto mismatch = forward_error_to_resolve_error(
      forward::SshForwardError::host_key_mismatch({"ssh-ed25519", "F1"}, {"ssh-rsa", "F2"}), "remote forward");
  EXPECT_EQ(mismatch.kind(), hr::HostResolveError::Kind::HostKeyMismatch);
  EXPECT_STREQ(mismatch.what(), "ssh host key mismatch: expected ssh-ed25519 F1, got ssh-rsa F2");
  const auto refused = forward_error_to_resolve_error(
      forward::SshForwardError::ssh_error("Connection refused (os error 111)", forward::SshClientErrorKind::Other,
                                          std::make_error_code(std::errc::connection_refused)),
      "resolve remote socket path");
  ASSERT_EQ(refused.kind(), hr::HostResolveError::Kind::Unreachable);
  EXPECT_EQ(refused.unreachable_info()->reason, hr::UnreachableReason::ConnectionRefused);
  EXPECT_STREQ(refused.what(), "resolve remote socket path: SSH error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace tidewharf::daemon::adapters
