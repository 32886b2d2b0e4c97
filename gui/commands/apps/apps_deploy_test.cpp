// The installed-app commands through the command handler, on the test
// engine, with the docker stand-in handing compose to docker-compose.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/apps/compose_documents.hpp"
#include "core/apps/compose_executor.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/engine/url.hpp"
#include "gui/commands/apps/apps_target.hpp"
#include "gui/state/app_state.hpp"
#include "testing/command_runtime.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
namespace apps = core::apps;

// A missing path does not throw here: status() then reports perms::unknown (0xFFFF), which equals
// none of the modes expected below. Set-uid, set-gid and sticky bits are part of the value too.
unsigned mode_of(const std::filesystem::path& path) { return static_cast<unsigned>(std::filesystem::status(path).permissions()); }

// As the container's first process the shell would ignore TERM without a handler, and each stop
// would wait out the grace period. The trap runs once the current sleep ends, so a stop takes
// about a second.
constexpr const char* kLoopCommand = "trap 'exit 0' TERM; while true; do sleep 1; done";

// Gives each test its own directory, database and command runtime, while the engine is shared with
// whatever else runs on it. Tests therefore name their compose projects through project(), which
// also registers them for removal in TearDown.
class AppsOnTheEngine : public ::testing::Test {
 protected:
  // The order matters: the tables must exist before a connection uses them, and the current
  // connection must be set before commands run, since they compare its key with the host id in
  // their input.
  void SetUp() override {
    std::string why;
    // On a skip engine_ stays empty, which is what TearDown tests before it talks to the engine.
    engine_ = ::tidewharf::testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(dir_.path(), std::nullopt);
    const auto client = core::host_resolver::DockerClient::local("LOCALHOST", engine_->socket_path);
    runtime_.run(state::set_current_connection(runtime_.ctx.state, client, "LOCALHOST"));
    // The key derived from the client doubles as the host id in the database rows and in each
    // deploy_input.
    host_ = state::docker_client_key(client);
    core::host_resolver::RuntimeContext context{.detected_kind = core::host_resolver::RuntimeKind::Docker,
                                                .server_api_version = std::string("1.41")};
    runtime_.run(state::store_runtime_context(runtime_.ctx.state, host_, context));

    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    // The source row goes in before its templates, because store_templates files them under the id
    // "src".
    apps::upsert_template_source(db, apps::TemplateSource{.id = "src", .name = "S", .kind = "external",
                                                          .url = "https://s", .format = "portainer-v2"});
    // The last argument marks the data root as confirmed for this host.
    apps::upsert_host_app_settings(db, host_, (dir_ / "appdata").string(), true);
    // Makes the first stack version, with id "t-stack-1" and hash "stack-hash-1".
    store_templates(db, "echo first > /data/hello");
  }
  // gtest calls this after a failed assertion and after a skip in SetUp as well. Containers,
  // networks and volumes live on the engine and would outlast the temporary directory, so they are
  // removed by project name.
  void TearDown() override {
    if (!engine_) return;
    for (const auto& project : projects_) remove_project(project);
  }

  // A container template and a stack template (relative bind, named
  // volume, a capability that needs confirmation); `stack_step` runs
  // before the stack's loop.
  void store_templates(SQLite::Database& db, const std::string& stack_step) {
    apps::NewSourceTemplate web;
    web.id = "t-web";
    web.external_id = "web";
    web.kind = "container";
    web.name = "Web";
    web.config.kind = "container";
    web.config.image = ::tidewharf::testing::kTestImage;
    // The double quotes keep the whole loop one argument of sh -c; the loop itself uses only
    // single quotes, so it does not end them early.
    web.config.command = std::string("sh -c \"") + kLoopCommand + "\"";
    web.content_hash = apps::compute_template_content_hash(web.config);
    web.raw = json::object();
    apps::NewSourceTemplate stack = web;
    // The row id changes with each call while external_id stays "stack": the second call stores
    // "t-stack-2", a newer version of the same template rather than another template.
    stack.id = "t-stack-" + std::to_string(++stack_versions_);
    stack.external_id = "stack";
    stack.kind = "stack";
    stack.name = "Stack";
    // Drops the image and command copied from the container template; the stack's services come
    // from compose_content alone.
    stack.config = {.kind = "stack"};
    // The command sits in a double-quoted YAML string, so stack_step must not contain double
    // quotes or backslashes. GREETING is filled in from the environment given at deploy time.
    stack.compose_content = std::string("services:\n  app:\n    image: ") + ::tidewharf::testing::kTestImage +
                            "\n    command: [\"sh\", \"-c\", \"" + stack_step + "; " + kLoopCommand +
                            "\"]\n    cap_add: [NET_ADMIN]\n    environment:\n      - GREETING=${GREETING}\n"
                            "    volumes:\n      - ./data:/data\n      - db:/db\nvolumes:\n  db: {}\n";
    // A readable hash instead of a computed one, so that a test can name the version it expects,
    // such as "stack-hash-2".
    stack.content_hash = "stack-hash-" + std::to_string(stack_versions_);
    // Replaces the source's templates as a set: after a second call the earlier stack version can
    // no longer be found, which the retry in the stack test depends on.
    apps::replace_source_templates(db, "src", {web, stack}, std::nullopt, std::nullopt);
  }

  // The process id keeps parallel runs on one engine apart: process 4321 and "web" give
  // "twapp4321web". Suffixes must be lower case, as compose project names are. The name is
  // registered before anything is created, so a half-finished deploy is cleaned up too.
  std::string project(const std::string& suffix) {
    std::string name = "twapp" + std::to_string(::getpid()) + suffix;
    projects_.push_back(name);
    return name;
  }

  // Builds the command's whole argument object. With the default empty risks no policy finding is
  // accepted, so a template that raises one is answered with a confirmation request.
  json deploy_input(const std::string& template_id, const std::string& project_name, json env = json::object(),
                    json risks = json::array()) {
    return {{"input",
             {{"sourceTemplateId", template_id},
              {"hostId", host_},
              {"projectName", project_name},
              {"config",
               {{"env", std::move(env)},
                {"bindPaths", json::object()},
                {"ports", json::object()},
                {"networkMode", "managed"},
                {"acceptedRisks", std::move(risks)}}}}}};
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A rejected command
  // marks the test failed and gives a null value, so callers still check the result they get.
  json ok(const std::string& name, json args) {
    auto answer = runtime_.call(name, std::move(args), std::chrono::seconds(120));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }
  // Flattens a rejection to one comparable string: type "NotFound" with message "installed_app"
  // becomes "NotFound: installed_app".
  std::string refused(const std::string& name, json args) {
    auto answer = runtime_.call(name, std::move(args), std::chrono::seconds(120));
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    const json error = json::parse(answer.text);
    // An argument error is the shell's bare text.
    if (error.is_string()) return error.get<std::string>();
    // A missing field reads as empty text, so an error of another shape gives ": " and fails the
    // comparison.
    return error.value("type", "") + ": " + error.value("message", "");
  }

  // Opens a new connection for each look, so it sees what the commands have committed. Empty when
  // the row is gone.
  std::optional<apps::InstalledApp> row(const std::string& id) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    return apps::get_installed_app(db, id);
  }
  // For commands that were refused and so returned no id; the host is part of the key as well as
  // the project name.
  std::optional<apps::InstalledApp> row_of_project(const std::string& project_name) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    return apps::find_installed_app_by_project(db, host_, project_name);
  }

  // Lists by compose's own project label, not by name, so it finds what compose created even where
  // the names differ.
  json engine_list(const std::string& what, const std::string& project_name) {
    core::engine::Target target("/" + what);
    // The engine lists only running containers unless asked for all; created and stopped ones must
    // count too.
    if (what == "containers/json") target.flag("all", true);
    // The filter is JSON inside the query, for example
    // {"label":["com.docker.compose.project=twapp4321web"]}.
    target.query("filters", json{{"label", {"com.docker.compose.project=" + project_name}}}.dump());
    auto reply = ::tidewharf::testing::engine_request(*engine_, "GET", target.str());
    EXPECT_EQ(reply.status, 200) << reply.body;
    json listed = json::parse(reply.body);
    // Volumes come wrapped in an object, the other listings as a bare array. The wrapped value can
    // be null when there are none.
    return what == "volumes" ? listed["Volumes"] : listed;
  }
  // Null unless the project has exactly one container, so checking for an object also proves that
  // a redeploy left no second one behind.
  json inspect_container(const std::string& project_name) {
    const json listed = engine_list("containers/json", project_name);
    if (listed.size() != 1) return nullptr;
    auto reply = ::tidewharf::testing::engine_request(*engine_, "GET",
                                                      "/containers/" + listed[0]["Id"].get<std::string>() + "/json");
    return json::parse(reply.body);
  }
  // Containers go first, because the engine refuses to remove a network or volume that a container
  // still uses. The replies are not checked, so one failed removal does not stop the others.
  void remove_project(const std::string& project_name) {
    for (const auto& c : engine_list("containers/json", project_name)) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/containers/" + c["Id"].get<std::string>() + "?force=true");
    }
    for (const auto& n : engine_list("networks", project_name)) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/networks/" + n["Id"].get<std::string>());
    }
    const json volumes = engine_list("volumes", project_name);
    // A null volume list is treated as empty.
    for (const auto& v : volumes.is_array() ? volumes : json::array()) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/volumes/" + v["Name"].get<std::string>());
    }
  }
  std::filesystem::path app_dir(const std::string& project_name) {
    return apps::local_app_dir(dir_ / "apps", host_, project_name);
  }

  std::optional<::tidewharf::testing::TestEngine> engine_;
  ::tidewharf::testing::TempDir dir_{"tw-apps"};
  ::tidewharf::testing::ScriptedDocker docker_{{{"mode", "forward"}}};
  ::tidewharf::testing::ScopedEnv path_{"PATH", docker_.path_with_stand_in()};
  ::tidewharf::testing::CommandRuntime runtime_;
  std::string host_;
  std::vector<std::string> projects_;
  // Counts store_templates calls. It starts again for each test, so the first version is always
  // number 1.
  int stack_versions_ = 0;
};

// Follows one app through its whole life, comparing the command's answer with what the engine, the
// file system and the database show.
TEST_F(AppsOnTheEngine, ContainerTemplateDeploysWithLabelsEnvironmentAndNetworkThenUninstalls) {
  const std::string name = project("web");
  const json outcome = ok("deploy_app_from_template", deploy_input("t-web", name, {{"EXTRA", "extra-value"}}));
  ASSERT_EQ(outcome["kind"], "deployed") << outcome.dump();
  const json app = outcome["app"];
  EXPECT_EQ(app["status"], "active");
  EXPECT_EQ(app["lastError"], nullptr);
  EXPECT_EQ(app["hostId"], host_);
  // Recomputed from the two documents in the answer, so the stored hash must cover exactly the
  // YAML that is returned.
  EXPECT_EQ(app["renderedComposeHash"],
            apps::compute_rendered_compose_hash(app["composeYaml"].get<std::string>(),
                                                app["overrideYaml"].get<std::string>()));

  const json container = inspect_container(name);
  ASSERT_TRUE(container.is_object());
  EXPECT_EQ(container["Config"]["Labels"][apps::kAppIdLabel], app["id"]);
  // The label carries the template's external id "web", not its row id "t-web", which changes
  // between versions of the stack.
  EXPECT_EQ(container["Config"]["Labels"][apps::kTemplateIdLabel], "web");
  const json env = container["Config"]["Env"];
  EXPECT_NE(std::find(env.begin(), env.end(), "EXTRA=extra-value"), env.end()) << env.dump();
  // The "managed" network mode puts the container on a network named after the project, with a
  // "tidewharf_" prefix.
  EXPECT_TRUE(container["NetworkSettings"]["Networks"].contains("tidewharf_" + name));

  // The project's files are the owner's alone.
  EXPECT_EQ(mode_of(app_dir(name)), 0700U);
  EXPECT_EQ(mode_of(app_dir(name) / ".env"), 0600U);
  EXPECT_EQ(mode_of(app_dir(name) / "base.yml"), 0600U);

  // The same project again collides with the app.
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("t-web", name)),
            "Other: project name '" + name + "' already exists on this host");

  // The extra parentheses around the expected value are needed: the preprocessor would split the
  // macro's arguments at the comma inside the braces.
  EXPECT_EQ(ok("uninstall_app", {{"input", {{"id", app["id"]}, {"deleteVolumeIds", json::array()}}}}),
            (json{{"volumeDeleteErrors", json::array()}}));
  EXPECT_FALSE(row(app["id"]));
  EXPECT_TRUE(engine_list("containers/json", name).empty());
  EXPECT_TRUE(engine_list("networks", name).empty());
}

// Takes the stack from a policy stop through acceptance, a redeploy in place and an uninstall with
// volumes.
TEST_F(AppsOnTheEngine, StackNeedsConfirmationKeepsItsDataAndRedeploysTheLatestUnderItsRowId) {
  const std::string name = project("stack");
  const json blocked = ok("deploy_app_from_template", deploy_input("t-stack-1", name, {{"GREETING", "hi"}}));
  // The message is copied from the answer itself, so this fixes the kind, the key, the field and
  // the number of findings but leaves the wording free.
  EXPECT_EQ(blocked, (json{{"kind", "policyConfirmationRequired"},
                           {"findings", {{{"key", "cap-add"}, {"field", "cap_add"},
                                          {"message", blocked["findings"][0]["message"]}}}}}));
  // A stop at the policy findings must leave no row, or the accepted attempt below would collide
  // with it.
  EXPECT_FALSE(row_of_project(name));

  const json outcome =
      ok("deploy_app_from_template", deploy_input("t-stack-1", name, {{"GREETING", "hi"}}, {"cap-add"}));
  ASSERT_EQ(outcome["kind"], "deployed") << outcome.dump();
  const std::string id = outcome["app"]["id"];
  const auto hello = app_dir(name) / "data" / "hello";
  // The deploy can return before the container's shell has reached its first step, so the file is
  // polled for.
  ASSERT_TRUE(::tidewharf::testing::eventually([&] { return std::filesystem::exists(hello); }));
  EXPECT_EQ(mode_of(app_dir(name) / ".env"), 0600U);

  // A newer version of the template, deployed in place: the row keeps its
  // id, the labels name it, the stored risks still count and ./data stays.
  {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    store_templates(db, "echo second > /data/again");
  }
  // Retry wants the version deployed before, "stack-hash-1", and storing the second version has
  // replaced it.
  EXPECT_EQ(refused("retry_failed_app", {{"id", id}}), "NotFound: source_template (matching original hash)");
  // acceptedRisks is left out on purpose: without the stored "cap-add" this would answer
  // policyConfirmationRequired instead of "deployed".
  const json again = ok("redeploy_app", {{"id", id},
                                         {"config", {{"env", {{"GREETING", "hi"}}}, {"bindPaths", json::object()},
                                                     {"ports", json::object()}, {"networkMode", "managed"}}},
                                         {"useLatestTemplate", true}});
  ASSERT_EQ(again["kind"], "deployed") << again.dump();
  EXPECT_EQ(again["app"]["id"], id);
  // An unchanged install time shows that the row was updated, not deleted and inserted again.
  EXPECT_EQ(again["app"]["installedAt"], outcome["app"]["installedAt"]);
  EXPECT_EQ(again["app"]["templateContentHash"], "stack-hash-2");
  EXPECT_EQ(again["app"]["config"]["acceptedRisks"], json::array({"cap-add"}));
  const json container = inspect_container(name);
  ASSERT_TRUE(container.is_object());
  EXPECT_EQ(container["Config"]["Labels"][apps::kAppIdLabel], id);
  ASSERT_TRUE(::tidewharf::testing::eventually([&] { return std::filesystem::exists(app_dir(name) / "data" / "again"); }));
  EXPECT_TRUE(std::filesystem::exists(hello));

  // Uninstall removes the app's own volume and refuses any other.
  const std::string own = name + "_db";
  ASSERT_EQ(engine_list("volumes", name).size(), 1U);
  ::tidewharf::testing::engine_request(*engine_, "POST", "/volumes/create", json{{"Name", name + "-stray"}}.dump());
  // One foreign id refuses the whole call before anything is taken down: the row and the container
  // remain. The stray volume was made without compose labels, hence project=<unset>.
  EXPECT_EQ(refused("uninstall_app", {{"input", {{"id", id}, {"deleteVolumeIds", {own, name + "-stray"}}}}}),
            "Other: refusing to delete volume " + name + "-stray: not owned by app " + id +
                " (project=<unset>, expected compose project=" + name + ", managed names={\"db\"})");
  EXPECT_TRUE(row(id));
  EXPECT_EQ(engine_list("containers/json", name).size(), 1U);
  ::tidewharf::testing::engine_request(*engine_, "DELETE", "/volumes/" + name + "-stray");

  // The input may also be an array in field order, here [id, [volume]].
  EXPECT_EQ(ok("uninstall_app", {{"input", json::array({id, {own}})}}), (json{{"volumeDeleteErrors", json::array()}}));
  EXPECT_FALSE(row(id));
  EXPECT_TRUE(engine_list("volumes", name).empty());
}

TEST_F(AppsOnTheEngine, FailedUpIsRecordedRetriedAndDiscarded) {
  const std::string taken = project("taken");
  // A compose project no app knows, all its containers stopped.
  ::tidewharf::testing::engine_request(
      *engine_, "POST", "/containers/create?name=" + taken + "-x",
      json{{"Image", ::tidewharf::testing::kTestImage}, {"Cmd", {"true"}},
           {"Labels", {{"com.docker.compose.project", taken}}}}.dump());
  // No row holds this name, so the collision is found from the label on the engine, and a
  // container that was never started is enough.
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("t-web", taken)),
            "Other: project name '" + taken + "' already exists on this host");

  const std::string name = project("fails");
  // Here "up" only prints to stderr and exits with 1, and that text must reach both the caller and
  // the row.
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"up", {{"output", json::array({json::array({"stderr", "no room on the engine\n"})})}, {"exit", 1}}}}}});
  const std::string failure = refused("deploy_app_from_template", deploy_input("t-web", name, {{"TOKEN", "s3cr3t"}}));
  EXPECT_EQ(failure, "Other: docker compose failed: no room on the engine\n");
  auto failed = row_of_project(name);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(failed->last_error, "docker compose failed: no room on the engine\n");
  // A failed row blocks a new install with its own message, which points to retry or discard.
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("t-web", name)),
            "Other: a previous install of '" + name + "' failed; retry or discard it first");
  EXPECT_EQ(refused("discard_failed_app", {{"id", "no-such-app"}}), "NotFound: installed_app");

  // A retry without a configuration reuses the stored one.
  docker_.set_script({{"mode", "forward"}});
  // A null config counts as none given, so TOKEN below can only come from the stored
  // configuration.
  const json retried = ok("retry_failed_app", {{"id", failed->id}, {"config", nullptr}});
  ASSERT_EQ(retried["kind"], "deployed") << retried.dump();
  EXPECT_EQ(retried["app"]["status"], "active");
  EXPECT_EQ(retried["app"]["env"]["TOKEN"], "s3cr3t");
  EXPECT_EQ(refused("discard_failed_app", {{"id", failed->id}}), "Other: only failed apps can be discarded");

  // Failed again (a redeploy of the same version), then discarded: the
  // project goes down and the row with it.
  docker_.set_script({{"mode", "record"}, {"actions", {{"up", {{"exit", 3}}}}}});
  // rfind with position 0 tests for a prefix. The script prints nothing, so only the start of the
  // message is compared.
  EXPECT_EQ(refused("redeploy_app", {{"id", failed->id}, {"config", retried["app"]["config"]}, {"useLatestTemplate", false}})
                .rfind("Other: docker compose failed", 0),
            0U);
  EXPECT_EQ(row(failed->id)->status, "failed");
  // Real compose must be back before the discard. The retry's container is still on the engine,
  // and the empty listing below shows that it was taken down.
  docker_.set_script({{"mode", "forward"}});
  EXPECT_EQ(ok("discard_failed_app", {{"id", failed->id}}), nullptr);
  EXPECT_FALSE(row(failed->id));
  EXPECT_TRUE(engine_list("containers/json", name).empty());
  EXPECT_EQ(failure.find("s3cr3t"), std::string::npos);
}

// Holds one deploy inside "up" and shows that other operations on the same project are refused at
// once instead of waiting.
TEST_F(AppsOnTheEngine, OneOperationPerProjectAtATime) {
  const std::string name = project("busy");
  docker_.set_script({{"mode", "record"}, {"actions", {{"up", {{"hang", true}}}}}});
  // The call blocks until the command is answered, so it needs a thread of its own.
  auto first = std::async(std::launch::async, [&] {
    return runtime_.call("deploy_app_from_template", deploy_input("t-web", name), std::chrono::seconds(120));
  });
  int up_pid = 0;
  ASSERT_TRUE(::tidewharf::testing::eventually([&] {
    for (const auto& call : docker_.calls()) {
      const auto& argv = call["argv"];
      if (std::find(argv.begin(), argv.end(), "up") != argv.end()) up_pid = call["pid"];
    }
    return up_pid != 0;
  }));
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("t-web", name)),
            "Other: operation already in progress for app project " + name);
  const auto deploying = row_of_project(name);
  ASSERT_TRUE(deploying);
  EXPECT_EQ(deploying->status, "deploying");
  EXPECT_EQ(refused("uninstall_app", {{"input", {{"id", deploying->id}, {"deleteVolumeIds", json::array()}}}}),
            "Other: operation already in progress for app project " + name);
  // Another project is not held up.
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("no-such-template", project("other"))),
            "Other: template not found");

  ::kill(up_pid, SIGKILL);
  // get() returns only when the command has been answered, so the row read next already holds its
  // outcome, "failed" rather than "deploying".
  const auto answer = first.get();
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(row(deploying->id)->status, "failed");
  // Once the first has ended the project is free again.
  EXPECT_EQ(refused("deploy_app_from_template", deploy_input("t-web", name)),
            "Other: a previous install of '" + name + "' failed; retry or discard it first");
}

// Each case fails on its input or on a lookup, and the last checks confirm that no row was written
// for either project name.
TEST_F(AppsOnTheEngine, RefusalsBeforeAnythingIsWritten) {
  const std::string name = project("refused");
  json other_host = deploy_input("t-web", name);
  other_host["input"]["hostId"] = "elsewhere";
  EXPECT_EQ(refused("deploy_app_from_template", other_host),
            "Other: app belongs to host elsewhere but current host is " + host_ + "; switch host before acting");
  json bad_name = deploy_input("t-web", "Bad");
  // The capital letter makes the name invalid for compose.
  EXPECT_EQ(refused("deploy_app_from_template", bad_name), "Other: invalid param: invalid compose project name \"Bad\"");
  // The array form needs all four fields, and this one lacks the config.
  EXPECT_EQ(refused("deploy_app_from_template", {{"input", json::array({"t-web", host_, name})}}),
            "invalid args `input` for command `deploy_app_from_template`: invalid length 3, expected struct "
            "DeployFromTemplateInput with 4 elements");
  // Unlike retry, redeploy requires a configuration, so null is an argument error.
  EXPECT_EQ(refused("redeploy_app", {{"id", "x"}, {"config", nullptr}, {"useLatestTemplate", true}}).rfind("invalid args `config`", 0), 0U);
  EXPECT_EQ(refused("uninstall_app", {{"input", {{"id", "x"}, {"deleteVolumeIds", json::array()}}}}), "NotFound: installed_app");
  EXPECT_FALSE(row_of_project(name));
  EXPECT_FALSE(row_of_project("Bad"));
}

}  // namespace
}  // namespace tidewharf::gui::commands
