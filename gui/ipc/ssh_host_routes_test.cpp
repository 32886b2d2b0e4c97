// The local endpoint reaches a saved SSH host's engine through one forward
// of the desktop state, reused while it answers.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "gui/ipc/endpoint_test_support.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;

TEST(IpcSshHosts, ASavedHostsContainersThroughOneForward) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::TempDir dir("tw-ipc-ssh");
  core::db::run_db_migrations(dir / "tidewharf.db");
  // The remote user's runtime folder holds the engine socket where a
  // rootless Podman would keep its own.
  // (A folder of its own: the program keeps its data folder to itself.)
  testing::TempDir remote_home("tw-ipc-xdg");
  const std::string runtime_dir = (remote_home / "xdg").string();
  std::filesystem::create_directories(runtime_dir + "/podman");
  std::filesystem::permissions(remote_home.path(), std::filesystem::perms::all);
  std::filesystem::create_symlink(sshd.remote_socket, runtime_dir + "/podman/podman.sock");
  testing::PrivateSshd server(sshd, {"host_ed25519"}, {"SetEnv XDG_RUNTIME_DIR=" + runtime_dir});
  const auto pin = sshd.host_key("host_ed25519");
  std::string host;
  {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    ::tidewharf::ipc::CreateHostParams params;
    params.label = "far";
    params.icon = "server";
    params.address = "127.0.0.1";
    params.port = server.port();
    params.username = sshd.user;
    params.auth_type = ::tidewharf::ipc::HostAuthType::Password;
    params.credential = sshd.password();
    params.runtime_preference = "podman";
    params.host_key_algorithm = pin.first;
    params.host_key_fingerprint = pin.second;
    host = core::host_crud::insert_host(db, nullptr, params).id;
  }
  state::AppState app_state = state::new_app_state();
  testing::run_async(
      state::set_current_connection(app_state, state::DockerClient::local("LOCALHOST", engine.socket_path), "LOCALHOST"));
  ServedEndpoint endpoint(std::make_shared<testing::RecordingAppHandle>(dir.path(), std::nullopt), app_state);
  const std::string list = R"({"params":{"all":true},"confirm":false})";
  std::size_t logins = 0;
  for (int round = 0; round < 2; ++round) {
    const testing::Reply reply = endpoint.call("/v1/call/list_container", list, {{"X-Tidewharf-Host", host}});
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_NE(reply.body.find("tidewharf-remote-marker"), std::string::npos) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.body.find(sshd.password()), std::string::npos);
    if (round == 0) logins = testing::occurrences(server.log_text(), "Accepted password");
  }
  EXPECT_EQ(testing::occurrences(server.log_text(), "Accepted password"), logins);
  EXPECT_GE(logins, 1u);
}

}  // namespace
}  // namespace tidewharf::gui::ipc
