// The installed-app commands with a remote engine current: every compose
// step runs on the app's host over an SSH session (the fixture's sshd, the
// docker stand-in first on the remote PATH, the remote engine behind it).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/apps/app_files.hpp"
#include "core/apps/compose_executor.hpp"
#include "core/apps/compose_documents.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_crud/host_crud.hpp"
#include "forward/remote_command.hpp"
#include "gui/commands/apps/apps_target.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/state/app_state.hpp"
#include "testing/command_runtime.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
namespace apps = core::apps;

// The far host is this same machine, so a file written over SSH can be examined through the local
// file system.
unsigned remote_mode(const std::filesystem::path& path) { return static_cast<unsigned>(std::filesystem::status(path).permissions()); }

// Asks the remote engine on its socket directly, without SSH or the commands under test, so the
// checks do not depend on what they check.
std::string remote_engine_get(const std::string& socket, const std::string& path) {
  const ::tidewharf::testing::TestEngine remote{socket, "unix://" + socket};
  return ::tidewharf::testing::engine_request(remote, "GET", path).body;
}

// One run through an app's life on a remote host: refused while the host key is unpinned,
// deployed, inspected, uninstalled. It then tries a compose step in a missing folder and searches
// the collected log for secrets. The steps build on each other, so their order matters.
TEST(AppsOverSsh, DeploysAndUninstallsOnTheAppsHost) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  ::tidewharf::testing::TempDir dir("tw-apps-ssh");
  core::db::run_db_migrations(dir / "tidewharf.db");
  // Reachable by the remote user: the stand-in (which logs beside itself)
  // and the apps data root.
  ::tidewharf::testing::ScriptedDocker docker({{"mode", "forward"}});
  for (const auto& entry : std::filesystem::directory_iterator(docker.folder())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
  std::filesystem::permissions(docker.folder(), std::filesystem::perms::all);
  ::tidewharf::testing::TempDir remote_home("tw-apps-far");
  std::filesystem::permissions(remote_home.path(), std::filesystem::perms::all);
  // sshd sets PATH after its SetEnv lines, so the stand-in comes first
  // through the user's environment file, which only this server reads.
  const std::filesystem::path env_file = sshd.dir / "home" / ".ssh" / "environment";
  std::filesystem::create_directories(env_file.parent_path());
  // DOCKER_HOST is set along with PATH, so that a docker command run in the session reaches the
  // remote engine and not the default socket.
  std::ofstream(env_file) << "PATH=" << docker.folder().string() << ":/usr/bin:/bin\nDOCKER_HOST=unix://"
                          << sshd.remote_socket << "\n";
  // The file lies in the sshd fixture's folder, not in one of this test's temporary ones, so it
  // needs its own removal, also when an assertion ends the test early. Being declared before the
  // server, the guard is destroyed after it.
  struct RemoveEnvFile {
    std::filesystem::path path;
    ~RemoveEnvFile() { std::filesystem::remove(path); }
  } remove_env_file{env_file};
  ::tidewharf::testing::PrivateSshd server(sshd, {"host_ed25519"}, {"PermitUserEnvironment PATH,DOCKER_HOST"});

  // Algorithm and fingerprint, used twice: saved with the pinned host, and given to the session
  // opened by hand near the end.
  const auto pin = sshd.host_key("host_ed25519");
  // Both hosts share address, port, user and password, and differ only in label and pin. A refusal
  // of the unpinned one therefore cannot come from its login data.
  auto save_host = [&](bool pinned) {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    ipc::CreateHostParams params;
    params.label = pinned ? "far" : "unpinned";
    params.icon = "server";
    params.address = "127.0.0.1";
    params.port = server.port();
    params.username = sshd.user;
    params.auth_type = ipc::HostAuthType::Password;
    params.credential = sshd.password();
    if (pinned) {
      params.host_key_algorithm = pin.first;
      params.host_key_fingerprint = pin.second;
    }
    const std::string id = core::host_crud::insert_host(db, nullptr, params).id;
    // Each host gets a confirmed data root in the folder opened up for the remote user.
    apps::upsert_host_app_settings(db, id, (remote_home / "root").string(), true);
    return id;
  };
  const std::string host = save_host(true);
  const std::string unpinned = save_host(false);
  {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    // Source and template are written straight into the store, so seeding fetches nothing from the
    // url.
    apps::upsert_template_source(db, apps::TemplateSource{.id = "src", .name = "S", .kind = "external",
                                                          .url = "https://s", .format = "portainer-v2"});
    apps::NewSourceTemplate stack;
    stack.id = "t-stack";
    stack.external_id = "stack";
    stack.kind = "stack";
    stack.name = "Stack";
    stack.config = {.kind = "stack"};
    // A large document travels on the command's input, never its line.
    stack.compose_content = std::string("# ") + std::string(300 * 1024, 'x') +
                            "\nservices:\n  app:\n    image: tidewharf-remote:latest\n    command: [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n"
                            "    environment:\n      - TOKEN=${TOKEN}\n";
    stack.content_hash = "h1";
    stack.raw = json::object();
    apps::replace_source_templates(db, "src", {stack}, std::nullopt, std::nullopt);
  }

  ::tidewharf::testing::CommandRuntime runtime;
  runtime.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(dir.path(), std::nullopt);
  // Switches host in two steps: the connection is made current, then a runtime context is stored
  // under the key of that same client. The context supplies the engine kind and API version for
  // it.
  auto use_host = [&](const std::string& id) {
    const auto client = core::host_resolver::DockerClient::remote(id, "unix://" + sshd.remote_socket);
    runtime.run(state::set_current_connection(runtime.ctx.state, client, id));
    core::host_resolver::RuntimeContext context{.detected_kind = core::host_resolver::RuntimeKind::Docker,
                                                .server_api_version = std::string("1.41")};
    runtime.run(state::store_runtime_context(runtime.ctx.state, state::docker_client_key(client), context));
  };
  // The process id keeps the project, and with it containers and folder, apart from those of
  // another run.
  const std::string project = "twfar" + std::to_string(::getpid());
  // The TOKEN value is the marker looked for in the log and the refusal at the end.
  auto input = [&](const std::string& host_id) {
    return json{{"input",
                 {{"sourceTemplateId", "t-stack"},
                  {"hostId", host_id},
                  {"projectName", project},
                  {"config",
                   {{"env", {{"TOKEN", "s3cr3t-token"}}},
                    {"bindPaths", json::object()},
                    {"ports", json::object()},
                    {"networkMode", "managed"}}}}}};
  };
  // Has to exist before the first call, so that the lines of the refused deploy are collected too.
  lifecycle::test_support::CapturedLog log({"tidewharf_lib::commands::apps", "forward::ssh"});

  // A host whose key was never pinned is not talked to.
  use_host(unpinned);
  const auto untrusted = runtime.call("deploy_app_from_template", input(unpinned), std::chrono::seconds(90));
  EXPECT_FALSE(untrusted.resolved);
  EXPECT_NE(untrusted.text.find("untrusted ssh host key: "), std::string::npos) << untrusted.text;

  use_host(host);
  const auto deployed = runtime.call("deploy_app_from_template", input(host), std::chrono::seconds(120));
  ASSERT_TRUE(deployed.resolved) << deployed.text;
  // The "app" key belongs to the deployed outcome; a request for confirmation would carry findings
  // instead.
  const json app = json::parse(deployed.text)["app"];
  EXPECT_EQ(app["status"], "active");
  // The app's folder is the host's data root followed by .tidewharf/apps and the project name.
  const std::filesystem::path far_dir = remote_home / "root" / ".tidewharf" / "apps" / project;
  for (const char* file : {apps::kBaseFileName, apps::kOverrideFileName, apps::kEnvFileName}) {
    // Read and write for the owner alone; the environment given to this app includes the token.
    EXPECT_EQ(remote_mode(far_dir / file), 0600U) << file;
  }
  // The file equals the stored text in full, so the document of over 300 KiB arrived without being
  // cut.
  EXPECT_EQ(::tidewharf::testing::read_file(far_dir / apps::kBaseFileName), app["composeYaml"].get<std::string>());
  // The encoded filter reads {"label":["com.docker.compose.project=<project>"]}. Without all=true
  // the engine lists running containers only, so a count of one also shows that the app is up.
  const json containers = json::parse(remote_engine_get(
      sshd.remote_socket, "/containers/json?filters=" + std::string("%7B%22label%22%3A%5B%22com.docker.compose.project%3D") +
                              project + "%22%5D%7D"));
  ASSERT_EQ(containers.size(), 1U);
  // The label ties the container to the row in the database, not merely to the project name.
  EXPECT_EQ(containers[0]["Labels"][apps::kAppIdLabel], app["id"]);

  const auto removed = runtime.call("uninstall_app", {{"input", {{"id", app["id"]}, {"deleteVolumeIds", json::array()}}}},
                                    std::chrono::seconds(120));
  EXPECT_TRUE(removed.resolved) << removed.text;
  // Here all=true includes stopped containers, so zero means they were removed and not just
  // stopped.
  EXPECT_EQ(json::parse(remote_engine_get(
                sshd.remote_socket, "/containers/json?all=true&filters=" +
                                        std::string("%7B%22label%22%3A%5B%22com.docker.compose.project%3D") + project +
                                        "%22%5D%7D"))
                .size(),
            0U);

  // The compose line of a project whose folder has gone says so.
  {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    EXPECT_FALSE(apps::get_installed_app(db, app["id"]));
  }
  // Makes sure the folder is missing, whatever the uninstall left of it.
  std::filesystem::remove_all(far_dir);
  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = server.port();
  config.auth = ipc::Authentication::password(sshd.password());
  // The app's row is gone by now, so the step is run on a session opened directly, with the same
  // pin and password.
  const forward::SshSession session =
      forward::connect_ssh_session(forward::HostKey{pin.first, pin.second}, config, "test");
  forward::SessionCommandRunner runner(session);
  try {
    // Has to throw; the line after it is reached only when the missing folder was not noticed.
    apps::run_remote_step(runner, "remote docker compose", apps::remote_compose_command(true, far_dir.string(), project));
    ADD_FAILURE() << "the missing folder went unnoticed";
  } catch (const core::error::CoreApiError& e) {
    EXPECT_EQ(e.kind(), core::error::CoreApiError::Kind::NotFound);
    EXPECT_EQ(std::string(e.what()), "not found: remote compose artifact directory is missing");
  }

  // Neither the compose text nor an environment value reaches a log line
  // or an answer.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("s3cr3t-token"), std::string::npos) << line;
    // The filler of the compose document is a long run of x, so eight in a row give away any part
    // of it. The message is cut to 200 characters, as a leaked line could be huge.
    EXPECT_EQ(line.find("xxxxxxxx"), std::string::npos) << line.substr(0, 200);
  }
  EXPECT_EQ(untrusted.text.find("s3cr3t-token"), std::string::npos);
}

// With a remote engine current, the steps of an app whose host is not a
// saved SSH host have nowhere to run: no session is opened for them.
TEST(AppsOverSsh, AnAppHostThatIsNoSshHostIsRefused) {
  ::tidewharf::testing::TempDir dir("tw-apps-not-ssh");
  core::db::run_db_migrations(dir / "tidewharf.db");
  std::string tcp_host;
  {
    SQLite::Database db = core::db::connect_gui_database(dir / "tidewharf.db");
    ipc::CreateHostParams params;
    params.label = "tcp";
    params.icon = "server";
    // A saved host of the wrong type. LOCALHOST, the other case, is not saved in this database at
    // all.
    params.connection_type = ipc::HostConnectionType::Tcp;
    params.address = "127.0.0.1";
    params.port = 2375;
    tcp_host = core::host_crud::insert_host(db, nullptr, params).id;
  }
  ::tidewharf::testing::CommandRuntime runtime;
  runtime.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(dir.path(), std::nullopt);
  // Neither the host "far" nor its socket exists, which does no harm: the app's host is refused
  // first.
  const auto client = core::host_resolver::DockerClient::remote("far", "unix:///nonexistent/docker.sock");
  runtime.run(state::set_current_connection(runtime.ctx.state, client, "far"));
  for (const std::string& host : {std::string("LOCALHOST"), tcp_host}) {
    SCOPED_TRACE(host);
    try {
      runtime.run(open_remote_command_session(runtime.ctx, host));
      ADD_FAILURE() << "a session was opened";
    } catch (const core::error::CommandError& e) {
      EXPECT_EQ(e.kind(), core::error::CommandError::Kind::Other);
      // The same text that get_default_data_root gives for such a host.
      EXPECT_EQ(e.message(), "current Docker client is remote but app host is not an SSH host");
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
