/*
 * Tests the volume listing at two levels. The fixture tests create labelled volumes on a test
 * engine, seed app rows in a temporary database and call the command by name; the last test feeds
 * managed_volumes_of a hand-written list and needs no engine. Volumes made on the engine are
 * remembered and deleted again in TearDown.
 */
#include "gui/commands/apps/apps_managed_volumes.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/installed_apps.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::managed_volumes_test {
namespace {

using nlohmann::json;

class AppManagedVolumes : public test_support::EngineCommandTest {
 protected:
  // A skip in the base SetUp only returns from that function, so it has to be asked for here
  // before engine_ is used. The host string is the form the host check compares an app's host_id
  // with: LOCALHOST, a colon and the socket path.
  void SetUp() override {
    EngineCommandTest::SetUp();
    if (IsSkipped()) return;
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<tidewharf::testing::RecordingAppHandle>(dir_.path(), std::nullopt);
    host_ = "LOCALHOST:" + engine_->socket_path;
  }
  // Runs after a skipped SetUp too, when there may be no engine. The volumes go before the base
  // class tears down.
  void TearDown() override {
    if (engine_) {
      for (const auto& name : volumes_) {
        tidewharf::testing::engine_request(*engine_, "DELETE", "/volumes/" + name + "?force=true");
      }
    }
    EngineCommandTest::TearDown();
  }

  // An empty project_label creates the volume without labels. The name is remembered only once the
  // engine has answered 201, so TearDown deletes just what this test made.
  void volume(const std::string& name, const std::string& project_label) {
    json body{{"Name", name}};
    if (!project_label.empty()) body["Labels"] = {{"com.docker.compose.project", project_label}};
    const auto reply = tidewharf::testing::engine_request(*engine_, "POST", "/volumes/create", body.dump());
    ASSERT_EQ(reply.status, 201) << reply.body;
    volumes_.push_back(name);
  }
  // The compose text is fixed and declares "cache", while the override varies, so a test can tell
  // which of the two the command reads.
  void install(const std::string& id, const std::string& host, const std::string& override_yaml) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    core::apps::insert_installed_app(db, {.id = id, .host_id = host, .project_name = project_,
                                          .template_external_id = "web", .template_name = "Web",
                                          .template_content_hash = "h",
                                          .compose_yaml = "services: {}\nvolumes:\n  cache: {}\n",
                                          .override_yaml = override_yaml, .config_json = "{}"});
  }
  json answer(const std::string& id, bool resolved = true) {
    const auto reply = runtime_.call("list_app_managed_volumes", {{"id", id}});
    EXPECT_EQ(reply.resolved, resolved) << reply.text;
    return json::parse(reply.text);
  }

  tidewharf::testing::TempDir dir_{"tw-app-volumes"};
  std::string host_;
  // The process id keeps runs that share one engine from seeing each other's volumes.
  std::string project_ = "tw79v" + std::to_string(::getpid());
  std::vector<std::string> volumes_;
};

TEST_F(AppManagedVolumes, ListsOnlyTheProjectsOwnDeclaredVolumes) {
  // The override declares data, data_old and logs; the compose text's own
  // volumes do not count.
  install("app", host_, "services: {}\nvolumes:\n  data: {}\n  data_old: {}\n  logs: {}\n");
  volume(project_ + "_data", project_);
  volume(project_ + "_data_old", project_);
  volume(project_ + "_data_new", project_);       // not a managed name
  volume("x" + project_ + "_data", project_);     // the label, another prefix
  volume(project_ + "_logs", "");                 // the name, no label
  volume(project_ + "_cache", project_);          // declared by the compose text alone

  // The last four volumes each fail one condition: an undeclared name, a wrong prefix, a missing
  // label, and a name declared in the wrong text.
  const json listed = answer("app");
  ASSERT_TRUE(listed.is_array()) << listed;
  std::vector<std::string> names;
  for (const auto& entry : listed) {
    names.push_back(entry["name"]);
    EXPECT_TRUE(entry["createdAt"].is_string()) << entry;
    EXPECT_EQ(entry["sizeBytes"], nullptr);
    EXPECT_EQ(entry.size(), 3u);
  }
  // The engine's order is not part of what is tested.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{project_ + "_data", project_ + "_data_old"}));
}

TEST_F(AppManagedVolumes, RefusalsAndTheEmptyAnswerThatAsksNoEngine) {
  install("elsewhere", "other-host", "volumes:\n  data: {}\n");
  // The host check refuses before the volumes are listed, although this app does declare one.
  EXPECT_EQ(answer("elsewhere", false),
            (json{{"type", "Other"},
                  {"message", "app belongs to host other-host but current host is " + host_ +
                                  "; switch host before acting"}}));
  EXPECT_EQ(answer("nosuch", false), (json{{"type", "NotFound"}, {"message", "installed_app"}}));

  // Without declared volumes the answer comes without an engine, even one
  // that is not there.
  const std::string gone = (dir_ / "no-engine.sock").string();
  // Changing the engine also changes the current host, so the rows below carry LOCALHOST with the
  // missing socket's path; with host_ they would be refused as another host's.
  runtime_.use_engine(gone);
  SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
  // No volumes key, a list instead of a map, broken YAML and an empty text all count as nothing
  // declared, not as errors.
  for (const char* text : {"services: {}\n", "volumes: [a, b]\n", "volumes: {", ""}) {
    // Every pass reuses the id 'e', so the former row has to go first.
    db.exec("DELETE FROM installed_apps");
    SQLite::Statement q(db, "INSERT INTO installed_apps (id, host_id, project_name, status, template_external_id, "
                            "template_name, template_content_hash, rendered_compose_hash, compose_yaml, override_yaml, "
                            "env_json, config_json) VALUES ('e', ?, 'p', 'active', 'x', 'x', 'h', 'r', '', ?, '{}', "
                            "'{}')");
    q.bind(1, "LOCALHOST:" + gone);
    q.bind(2, text);
    q.exec();
    EXPECT_EQ(answer("e"), json::array()) << text;
  }
  // With one, the unreachable engine is the command's failure.
  db.exec("UPDATE installed_apps SET override_yaml='volumes:\n  data: {}\n'");
  // The row is the one left by the loop's last pass, now with a declared volume, so this time the
  // engine is needed.
  const json failed = answer("e", false);
  EXPECT_TRUE(failed.is_object() && failed.contains("type")) << failed;
}

// Among the names dropped, "web_" leaves an empty rest, "web" and "webdata" lack the underscore, 7
// is not text and {} has no name. The two kept stay in the engine's order, and the one without
// CreatedAt gets null.
TEST(AppManagedVolumeNames, TheWholeRestMustBeAManagedName) {
  const json engine = json::parse(R"([{"Name":"web_data_old","CreatedAt":"2024-01-01T00:00:00Z"},
      {"Name":"web_data_new"},{"Name":"web_"},{"Name":"web"},{"Name":"webdata"},{"Name":7},{},
      {"Name":"web_data"}])");
  const auto kept = managed_volumes_of(engine, "web", {"data", "data_old"});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(json::parse(tidewharf::json::to_text(kept)),
            json::parse(R"([{"name":"web_data_old","createdAt":"2024-01-01T00:00:00Z","sizeBytes":null},
                            {"name":"web_data","createdAt":null,"sizeBytes":null}])"));
}

}  // namespace
}  // namespace tidewharf::gui::commands::managed_volumes_test
