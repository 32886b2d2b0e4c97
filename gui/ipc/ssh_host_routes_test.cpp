// The local endpoint reaches a saved SSH host's engine through one forward
// of the desktop state, reused while it answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "gui/ipc/endpoint_test_support.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "gui/state/remote_client.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;

// The remote user's runtime folder, in `home`, holding the engine socket
// where a rootless Podman would keep its own; the server option that hands
// it to the remote sessions. (A folder of its own: the program keeps its
// data folder to itself.)
std::string podman_runtime_option(const testing::TestSshd& sshd, const testing::TempDir& home) {
  const std::string runtime_dir = (home / "xdg").string();
  std::filesystem::create_directories(runtime_dir + "/podman");
  std::filesystem::permissions(home.path(), std::filesystem::perms::all);
  std::filesystem::create_symlink(sshd.remote_socket, runtime_dir + "/podman/podman.sock");
  return "SetEnv XDG_RUNTIME_DIR=" + runtime_dir;
}

// A data folder with one saved SSH host that prefers Podman, on a private
// server of the test sshd in front of the test engine, and the desktop's
// endpoint over a state whose current connection is the local engine.
struct SavedPodmanHost {
  SavedPodmanHost(const testing::TestEngine& engine, const testing::TestSshd& sshd, const char* prefix)
      : dir(prefix), server(sshd, {"host_ed25519"}, {podman_runtime_option(sshd, remote_home)}) {
    core::db::run_db_migrations(dir / "tidewharf.db");
    ::tidewharf::ipc::HostFields fields =
        gui::test_support::saved_ssh_host_fields(sshd, server.port(), sshd.host_key("host_ed25519"));
    fields.runtime_preference = "podman";
    host = gui::test_support::save_ssh_host(dir.path(), fields);
    testing::run_async(state::set_current_connection(
        app_state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
    endpoint.emplace(std::make_shared<testing::RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  }
  testing::Reply list_containers() {
    return endpoint->call("/v1/call/list_container", R"({"params":{"all":true},"confirm":false})",
                          {{"X-Tidewharf-Host", host}});
  }

  testing::TempDir dir;
  testing::TempDir remote_home{"tw-ipc-xdg"};
  testing::PrivateSshd server;
  std::string host;
  state::AppState app_state = state::new_app_state();
  std::optional<ServedEndpoint> endpoint;
};

TEST(IpcSshHosts, ASavedHostsContainersThroughOneForward) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  SavedPodmanHost saved(engine, sshd, "tw-ipc-ssh");
  std::size_t logins = 0;
  for (int round = 0; round < 2; ++round) {
    const testing::Reply reply = saved.list_containers();
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_NE(reply.body.find("tidewharf-remote-marker"), std::string::npos) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.body.find(sshd.password()), std::string::npos);
    if (round == 0) logins = testing::occurrences(saved.server.log_text(), "Accepted password");
  }
  EXPECT_EQ(testing::occurrences(saved.server.log_text(), "Accepted password"), logins);
  EXPECT_GE(logins, 1u);
}

// A page that opens a saved SSH host asks for several lists at once: every
// call builds its own view of the forward table, yet they take the state's
// one turn of the target, so the first starts the forward (one login to
// find the engine socket, one for the forward) and the others wait and
// reuse it, instead of each starting one that stops the one before.
TEST(IpcSshHosts, CallsMadeAtOnceShareTheForwardTheFirstStarts) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  SavedPodmanHost saved(engine, sshd, "tw-ipc-once");
  constexpr std::size_t kCalls = 8;
  std::vector<testing::Reply> replies(kCalls);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < kCalls; ++i) {
    callers.emplace_back([&, i] { replies[i] = saved.list_containers(); });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < kCalls; ++i) {
    EXPECT_EQ(replies[i].status, 200u) << "call " << i << ": " << replies[i].body;
    EXPECT_NE(replies[i].body.find("tidewharf-remote-marker"), std::string::npos) << replies[i].body.substr(0, 300);
  }
  EXPECT_EQ(testing::occurrences(saved.server.log_text(), "Accepted password"), 2u) << saved.server.log_text();
  EXPECT_EQ(saved.app_state.forward_clients->value.size(), 1u);
  testing::run_async(state::stop_all_forward_clients(saved.app_state));
}

// The endpoint reads the saved host afresh for every call, and a forward
// serves only the settings it was started for: a pin changed in the
// database (as the daemon's host_update writes it) makes the next call
// connect, check and be refused; the right pin again works again.
TEST(IpcSshHosts, AChangedPinTakesEffectOnTheNextCall) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::TempDir dir("tw-ipc-pin");
  core::db::run_db_migrations(dir / "tidewharf.db");
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const auto pin = sshd.host_key("host_ed25519");
  const auto rsa = sshd.host_key("host_rsa");
  ::tidewharf::ipc::UpdateHostParams saved;
  static_cast<::tidewharf::ipc::HostFields&>(saved) = gui::test_support::saved_ssh_host_fields(sshd, server.port(), pin);
  saved.socket_path = sshd.remote_socket;
  saved.runtime_preference = "docker";
  saved.id = gui::test_support::save_ssh_host(dir.path(), saved);
  const auto store_pin = [&](const std::pair<std::string, std::string>& key) {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    ::tidewharf::ipc::UpdateHostParams changed = saved;
    changed.host_key_algorithm = key.first;
    changed.host_key_fingerprint = key.second;
    core::host_crud::update_host(db, nullptr, changed);
  };
  state::AppState app_state = state::new_app_state();
  testing::run_async(
      state::set_current_connection(app_state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  ServedEndpoint endpoint(std::make_shared<testing::RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  const std::string list = R"({"params":{"all":true},"confirm":false})";
  const auto call = [&] { return endpoint.call("/v1/call/list_container", list, {{"X-Tidewharf-Host", saved.id}}); };
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  const auto forward_of_key = [&]() -> std::shared_ptr<forward::ForwardClient> {
    auto& table = app_state.forward_clients->value;
    const auto it = table.find(key);
    if (it == table.end()) return nullptr;
    return dynamic_cast<const state::SshForwardClient&>(*it->second).inner();
  };

  const testing::Reply first = call();
  ASSERT_EQ(first.status, 200u) << first.body;
  EXPECT_NE(first.body.find("tidewharf-remote-marker"), std::string::npos);
  const std::shared_ptr<forward::ForwardClient> before = forward_of_key();
  ASSERT_TRUE(before);

  store_pin(rsa);
  const testing::Reply refused = call();
  EXPECT_NE(refused.status, 200u);
  EXPECT_NE(refused.body.find("ssh host key mismatch: expected " + rsa.first + " " + rsa.second + ", got " +
                              pin.first + " " + pin.second),
            std::string::npos)
      << refused.body;
  // The forward the old pin admitted is stopped and gone, nothing new stands.
  EXPECT_FALSE(forward_of_key());
  EXPECT_TRUE(before->forward.task()->wait_ended(std::chrono::milliseconds(0)));
  EXPECT_FALSE(app_state.docker_handles->contains(key));

  store_pin(pin);
  const testing::Reply again = call();
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_NE(again.body.find("tidewharf-remote-marker"), std::string::npos);
  testing::run_async(state::stop_all_forward_clients(app_state));
}

}  // namespace
}  // namespace tidewharf::gui::ipc
