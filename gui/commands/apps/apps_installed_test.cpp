/*
 * Calls the list, settings and default-root commands by name through a command runtime and
 * compares the JSON text they answer with. The fixture prepares a migrated database in a temporary
 * folder and hands the commands an app handle on that same folder, so rows a test writes through
 * the core functions are the rows the commands read. Helpers seed apps and hosts, pick the current
 * engine connection, and split answers into resolved and refused ones. The last test takes the
 * folder away, to show that argument errors come before the database is opened.
 */
#include "gui/commands/apps/apps_installed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/apps/installed_apps.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::installed_test {
namespace {

using core::host_resolver::DockerClient;
using nlohmann::json;

// State shared by the tests: one temporary folder, one database file in it and one command
// runtime, made anew for every test by gtest.
class AppsInstalled : public ::testing::Test {
 protected:
  // The schema must exist before a helper or command opens the file, so the migrations run first.
  // The handle then names the same folder, which is what lets both sides meet in one tidewharf.db.
  void SetUp() override {
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }

  json ok(const std::string& name, json args) { return json::parse(runtime_.resolved_text(name, std::move(args))); }
  // The counterpart of ok: the call must fail, and its error text is itself JSON, either a plain
  // string (argument errors) or an object with type and message.
  json refused(const std::string& name, json args) {
    const auto answer = runtime_.call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << " " << answer.text;
    return json::parse(answer.text);
  }
  SQLite::Database db() { return core::db::connect_gui_database(dir_ / "tidewharf.db"); }
  // Seeds one row, then overwrites installed_at, so that the order under test comes from the given
  // time and not from the clock. The values are pasted into the SQL text, so an id or time holding
  // a single quote would break it. The env goes in as B, A on purpose, for the check of name
  // order.
  void install(const std::string& id, const std::string& host, const std::string& project, const std::string& at) {
    SQLite::Database d = db();
    core::apps::insert_installed_app(d, {.id = id, .host_id = host, .project_name = project,
                                         .template_external_id = "web", .template_name = "Web",
                                         .template_content_hash = "h", .compose_yaml = "services: {}\n",
                                         .override_yaml = "", .env = {{"B", "2"}, {"A", "1"}},
                                         .config_json = R"({"networkMode":"bridge"})"});
    d.exec("UPDATE installed_apps SET installed_at='" + at + "' WHERE id='" + id + "'");
  }
  // Makes the client and host the current connection in the runtime's state, which
  // get_default_data_root decides by. It stays current until the next call.
  void connect(DockerClient client, const std::string& host_id) {
    runtime_.run(state::set_current_connection(runtime_.ctx.state, std::move(client), host_id));
  }
  // User name, auth type and credential are set for SSH hosts only; for other types the user
  // serves just the label, so an empty one gives "h-".
  std::string save_host(ipc::HostConnectionType type, const std::string& user) {
    SQLite::Database d = db();
    ipc::CreateHostParams params;
    params.label = "h-" + user;
    params.icon = "server";
    params.connection_type = type;
    params.address = "127.0.0.1";
    params.port = 22;
    if (type == ipc::HostConnectionType::Ssh) {
      params.username = user;
      params.auth_type = ipc::HostAuthType::Password;
      params.credential = "secret";
    }
    return core::host_crud::insert_host(d, nullptr, params).id;
  }

  testing::TempDir dir_{"tw-apps-installed"};
  testing::CommandRuntime runtime_;
};

TEST_F(AppsInstalled, ListsNewestFirstPerHostInTheFrontEndsForm) {
  EXPECT_EQ(ok("list_installed_apps", json::object()), json::array());
  install("a1", "LOCALHOST", "blog", "2024-01-01 00:00:00");
  install("a2", "h2", "wiki", "2024-03-01 00:00:00");
  install("a3", "LOCALHOST", "shop", "2024-02-01 00:00:00");
  {
    // The inner scope closes this connection before the command opens its own.
    SQLite::Database d = db();
    core::apps::mark_installed_app_failed(d, "a3", "up failed");
  }
  const json all = ok("list_installed_apps", json::object());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["id"], "a2");
  EXPECT_EQ(all[1]["id"], "a3");
  EXPECT_EQ(all[2]["id"], "a1");
  // An explicit null means the same as no hostId: every host's apps.
  EXPECT_EQ(ok("list_installed_apps", {{"hostId", nullptr}}), all);
  // Of a1 (January) and a3 (February) on this host the later comes first, so local[0] is a3, the
  // one marked failed, and local[1] is a1.
  const json local = ok("list_installed_apps", {{"hostId", "LOCALHOST"}});
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0]["status"], "failed");
  EXPECT_EQ(local[0]["lastError"], "up failed");
  EXPECT_EQ(ok("list_installed_apps", {{"hostId", "nosuch"}}), json::array());

  // Every key, in the front-end's order; env in name order.
  const json& row = local[1];
  // Parsing sorts an object's keys by name, so the parsed row can only prove how many there are;
  // their order has to be read from the raw text.
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  const std::string text = runtime_.resolved_text("list_installed_apps", {{"hostId", "h2"}});
  // Each search starts where the previous key was found. A key written too early is therefore
  // missed from there on and reported as npos.
  std::size_t at = 0;
  for (const char* key : {"id", "hostId", "projectName", "status", "templateSourceId", "templateExternalId",
                          "templateName", "templateContentHash", "renderedComposeHash", "composeYaml",
                          "overrideYaml", "env", "config", "lastError", "installedAt", "updatedAt"}) {
    const auto found = text.find(std::string("\"") + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key << " in " << text;
    at = found;
  }
  EXPECT_NE(text.find(R"("env":{"A":"1","B":"2"})"), std::string::npos) << text;
  EXPECT_EQ(row["templateSourceId"], nullptr);
  EXPECT_EQ(row["lastError"], nullptr);
  EXPECT_EQ(row["status"], "deploying");
  EXPECT_EQ(row["config"], json::parse(R"({"networkMode":"bridge"})"));
  // The sixteen names searched for above are then the whole row: a further key would make this
  // seventeen.
  EXPECT_EQ(keys.size(), 16u);
}

TEST_F(AppsInstalled, SettingsKeepAConfirmationAcrossUnconfirmedSaves) {
  EXPECT_EQ(ok("get_host_app_settings", {{"hostId", "LOCALHOST"}}), nullptr);

  // The blanks around the root are part of the check: it comes back untrimmed.
  EXPECT_EQ(ok("set_host_app_settings", {{"hostId", "LOCALHOST"}, {"appsDataRoot", " /srv/a "}, {"confirmed", false}}),
            nullptr);
  EXPECT_EQ(ok("get_host_app_settings", {{"hostId", "LOCALHOST"}}),
            (json{{"hostId", "LOCALHOST"}, {"appsDataRoot", " /srv/a "}, {"dataRootConfirmedAt", nullptr}}));

  // Reads the column straight from the table, because updated_at is not part of the command's
  // answer.
  auto stamp = [this](const std::string& column) {
    SQLite::Database d = db();
    return d.execAndGet("SELECT " + column + " FROM host_app_settings WHERE host_id='LOCALHOST'").getString();
  };
  // Sets both times far back, so that a save made within the same second still shows as a change.
  auto age = [this] {
    SQLite::Database d = db();
    d.exec("UPDATE host_app_settings SET data_root_confirmed_at='2000-01-01 00:00:00', "
           "updated_at='2000-01-01 00:00:00' WHERE host_id='LOCALHOST'");
  };
  ok("set_host_app_settings", {{"hostId", "LOCALHOST"}, {"appsDataRoot", "/srv/b"}, {"confirmed", true}});
  const json confirmed = ok("get_host_app_settings", {{"hostId", "LOCALHOST"}});
  EXPECT_EQ(confirmed["appsDataRoot"], "/srv/b");
  ASSERT_TRUE(confirmed["dataRootConfirmedAt"].is_string());

  // A confirmed save moves both times forward.
  age();
  ok("set_host_app_settings", {{"hostId", "LOCALHOST"}, {"appsDataRoot", "/srv/b"}, {"confirmed", true}});
  // This compares text, which works because the format runs from year to second with fixed widths.
  EXPECT_GT(stamp("data_root_confirmed_at"), "2000-01-01 00:00:00");
  EXPECT_GT(stamp("updated_at"), "2000-01-01 00:00:00");

  // An unconfirmed save of another root keeps the confirmation time.
  age();
  // An empty root is stored like any other, and the answer still carries the aged confirmation
  // time from 2000.
  ok("set_host_app_settings", {{"hostId", "LOCALHOST"}, {"appsDataRoot", ""}, {"confirmed", false}});
  EXPECT_EQ(ok("get_host_app_settings", {{"hostId", "LOCALHOST"}}),
            (json{{"hostId", "LOCALHOST"}, {"appsDataRoot", ""}, {"dataRootConfirmedAt", "2000-01-01 00:00:00"}}));
  EXPECT_GT(stamp("updated_at"), "2000-01-01 00:00:00");
  EXPECT_EQ(ok("get_host_app_settings", {{"hostId", "other"}}), nullptr);
}

TEST_F(AppsInstalled, DefaultDataRootByConnection) {
  // The SSH host's user is what the proposal is built from: "root" gives
  // /home/root/tidewharf/appdata, not the /root folder.
  const std::string ssh_root = save_host(ipc::HostConnectionType::Ssh, "root");
  const std::string tcp = save_host(ipc::HostConnectionType::Tcp, "");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // With HOME=/home/u this is /home/u/tidewharf/appdata. A HOME of "/" counts as empty, since
  // otherwise the path would begin with two slashes.
  const std::string local = std::string(home == std::string("/") ? "" : home) + "/tidewharf/appdata";

  struct Case {
    DockerClient client;
    std::string host_id;
    json expected;  // a string answer, or the error message
    bool resolved = true;
  };
  // Local, WSL2 and TCP connections answer by kind alone: an unsaved host, or an SSH host under
  // WSL2, changes nothing. Only the remote kind looks the host up, and it refuses both LOCALHOST
  // and a saved TCP host.
  const Case cases[] = {
      {DockerClient::local("LOCALHOST"), "nosuch", local},
      {DockerClient::wsl2("wsl", 2375), ssh_root, local},
      {DockerClient::tcp(tcp, "tcp://127.0.0.1:2375"), "nosuch", "/opt/tidewharf/appdata"},
      {DockerClient::remote(ssh_root, "unix:///run/x.sock"), ssh_root, "/home/root/tidewharf/appdata"},
      {DockerClient::remote(ssh_root, "unix:///run/x.sock"), "LOCALHOST",
       "current Docker client is remote but app host is not an SSH host", false},
      {DockerClient::remote(ssh_root, "unix:///run/x.sock"), tcp,
       "current Docker client is remote but app host is not an SSH host", false},
  };
  for (const Case& c : cases) {
    connect(c.client, c.host_id);
    const auto answer = runtime_.call("get_default_data_root", {{"hostId", c.host_id}});
    EXPECT_EQ(answer.resolved, c.resolved) << answer.text;
    if (c.resolved) {
      EXPECT_EQ(json::parse(answer.text), c.expected);
    } else {
      EXPECT_EQ(json::parse(answer.text), (json{{"type", "Other"}, {"message", c.expected}}));
    }
  }
  // An unknown saved host on the SSH road: the load's own failure text.
  const json unknown = refused("get_default_data_root", {{"hostId", "nosuch"}});
  EXPECT_EQ(unknown["type"], "Other");
  EXPECT_FALSE(unknown["message"].get<std::string>().empty());
}

TEST_F(AppsInstalled, BadArgumentsAreRefusedBeforeAnyWork) {
  // No data folder: any database access would fail with another text.
  runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, std::nullopt);
  // An absent key: the shell's missing-key text.
  EXPECT_EQ(refused("get_host_app_settings", json::object()),
            "command get_host_app_settings missing required key hostId");
  EXPECT_EQ(refused("get_default_data_root", json::object()),
            "command get_default_data_root missing required key hostId");
  // key is the argument the refusal has to name.
  struct Case {
    std::string command;
    json args;
    std::string key;
  };
  // The fourth row has two wrong values and lacks confirmed, yet must name hostId: the arguments
  // are read in order and the first bad one ends the call. The second shows that 1 is not taken
  // for true.
  const Case cases[] = {
      {"set_host_app_settings", {{"hostId", "h"}, {"appsDataRoot", "/a"}, {"confirmed", "true"}}, "confirmed"},
      {"set_host_app_settings", {{"hostId", "h"}, {"appsDataRoot", "/a"}, {"confirmed", 1}}, "confirmed"},
      {"set_host_app_settings", {{"hostId", "h"}, {"confirmed", true}}, "appsDataRoot"},
      {"set_host_app_settings", {{"hostId", 5}, {"appsDataRoot", 5}}, "hostId"},
      {"list_installed_apps", {{"hostId", 7}}, "hostId"},
      {"get_host_app_settings", {{"hostId", json::array()}}, "hostId"},
      {"list_app_managed_volumes", json::object(), "id"},
      {"list_app_managed_volumes", {{"id", false}}, "id"},
  };
  for (const Case& c : cases) {
    const json answer = refused(c.command, c.args);
    ASSERT_TRUE(answer.is_string()) << c.command << " " << answer;
    const std::string text = answer.get<std::string>();
    // A wrong type and an absent key have different texts, and either is accepted here. For the
    // wrong type just the beginning is compared, leaving the reason after the colon open.
    EXPECT_TRUE(text.starts_with("invalid args `" + c.key + "` for command `" + c.command + "`: ") ||
                text == "command " + c.command + " missing required key " + c.key)
        << text;
  }
  // Past the arguments, a missing data folder is the opening's error.
  EXPECT_EQ(refused("list_installed_apps", json::object()),
            (json{{"type", "Other"}, {"message", "Failed to get app data dir: unknown path"}}));
}

}  // namespace
}  // namespace tidewharf::gui::commands::installed_test
