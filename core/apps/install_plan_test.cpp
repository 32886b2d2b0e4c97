/*
 * Runs planning, collision checks and the installed-app rows against a real SQLite file in a
 * temporary directory, set up anew for each test. The fixture stores one source, a container and a
 * stack template, and settings for the host LOCALHOST alone, so any other host id counts as
 * unconfigured. Tests add rows with row_of and compare refusals by kind through refusal_of. The
 * collision and row tests walk one database through successive states, so their statements depend
 * on the order they stand in.
 */
#include "core/apps/install_plan.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "core/apps/compose_documents.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::apps {
namespace {

using Kind = AppLifecycleError::Kind;

// A migrated application database with one source, a container template
// and a stack template.
class InstallPlanning : public ::testing::Test {
 protected:
  // The comma operator runs the migrations first, so the schema exists when the file is opened,
  // and yields the opened database as the initialiser.
  InstallPlanning() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {
    upsert_template_source(db_, TemplateSource{.id = "src", .name = "S", .kind = "external", .url = "https://s",
                                               .format = "portainer-v2"});
    NewSourceTemplate web;
    web.id = "t-web";
    web.external_id = "web";
    web.kind = "container";
    web.name = "Web";
    web.config.kind = "container";
    web.config.image = "nginx:1";
    // Only the target is given, so the host side is derived while planning and shows up as
    // APP_BIND_DATA.
    web.config.volumes = {{.target = "/data"}};
    web.config.ports = {{.host = "8080", .container = "80"}};
    // Computed once the configuration is complete; a later change to it would leave the hash out
    // of date.
    web.content_hash = compute_template_content_hash(web.config);
    web.raw = nlohmann::json::object();
    NewSourceTemplate stack = web;
    stack.id = "t-stack";
    stack.external_id = "stack";
    stack.kind = "stack";
    // Assigning the whole configuration drops the image, volume and port copied from web.
    stack.config = {.kind = "stack"};
    // Holds one of each thing the stack test looks for: a risk (privileged), an interpolated
    // variable (A) and a named volume (db).
    stack.compose_content =
        "services:\n  app:\n    image: x\n    privileged: true\n    environment:\n      - A=${A}\n    volumes:\n      - db:/db\n"
        "volumes:\n  db: {}\n";
    replace_source_templates(db_, "src", {web, stack}, std::nullopt, std::nullopt);
    // The trailing slash is deliberate input: the plan keeps the root as stored, while the bind
    // path must still come out with a single slash.
    upsert_host_app_settings(db_, "LOCALHOST", "/srv/apps/", true);
  }

  // Only the id and the project name vary. insert_installed_app stores such a row as "deploying",
  // which is where the collision and recovery steps start from.
  InstalledAppWrite row_of(const std::string& id, const std::string& project) {
    return {.id = id, .host_id = "LOCALHOST", .project_name = project, .template_source_id = "src",
            .template_external_id = "web", .template_name = "Web", .template_content_hash = "h",
            .compose_yaml = "services: {}\n", .override_yaml = "", .env = {{"K", "V"}}, .config_json = "{}"};
  }

  // A call that does not throw is reported and yields Uninstall, a kind no test here expects, so
  // the caller's comparison fails too. Exceptions of another type pass through.
  Kind refusal_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const AppLifecycleError& e) {
      return e.kind();
    }
    ADD_FAILURE() << "no refusal";
    return Kind::Uninstall;
  }

  // Must stay ahead of db_: members are built in this order, and db_ needs the path. Destruction
  // runs in reverse, so the database closes before the directory object goes.
  testing::TempDir dir_;
  SQLite::Database db_;
};

TEST_F(InstallPlanning, PlansAContainerWithLabelsAndBinds) {
  ipc::DeployConfigInput input;
  input.env = {{"EXTRA", "1"}};
  input.network_mode = "managed";
  auto outcome = plan_app_install(db_, "t-web", "LOCALHOST", "blog", input);
  ASSERT_TRUE(std::holds_alternative<AppInstallPlan>(outcome));
  const auto& plan = std::get<AppInstallPlan>(outcome);
  // A UUID in text form has 32 hex digits and four hyphens.
  EXPECT_EQ(plan.app_id.size(), 36U);
  EXPECT_EQ(plan.apps_data_root, "/srv/apps/");
  EXPECT_EQ(plan.services, std::vector<std::string>{"app"});
  // The variable's value is the data root, the project name and the target's path: /srv/apps/ +
  // blog + /data. EXTRA is kept among the variables although the compose text does not use it.
  EXPECT_EQ(plan.variables, (std::map<std::string, std::string>{{"APP_BIND_DATA", "/srv/apps/blog/data"}, {"EXTRA", "1"}}));
  const auto override_doc = YAML::Load(plan.override_text);
  EXPECT_EQ(override_doc["services"]["app"]["labels"][kAppIdLabel].as<std::string>(), plan.app_id);
  EXPECT_EQ(override_doc["services"]["app"]["labels"][kTemplateIdLabel].as<std::string>(), "web");
  // Nothing in the compose text refers to EXTRA, so it reaches the container through the override.
  EXPECT_EQ(override_doc["services"]["app"]["environment"]["EXTRA"].as<std::string>(), "1");
  EXPECT_EQ(override_doc["networks"]["app"]["name"].as<std::string>(), "tidewharf_blog");

  // A redeploy plans with its row's id.
  auto again = plan_app_install(db_, "t-web", "LOCALHOST", "blog", input, std::string("row-id"));
  EXPECT_EQ(std::get<AppInstallPlan>(again).app_id, "row-id");
  // The id has to be in the generated text as well as in the plan, since the labels tie the
  // project to its row.
  EXPECT_NE(std::get<AppInstallPlan>(again).override_text.find("row-id"), std::string::npos);
}

TEST_F(InstallPlanning, RiskyStackNeedsConfirmation) {
  ipc::DeployConfigInput input;
  input.env = {{"A", "consumed"}};
  auto outcome = plan_app_install(db_, "t-stack", "LOCALHOST", "s", input);
  ASSERT_TRUE(std::holds_alternative<PolicyConfirmationRequired>(outcome));
  const auto& findings = std::get<PolicyConfirmationRequired>(outcome).findings;
  // An ASSERT, because findings[0] below would be out of range on an empty list.
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].key, "privileged");

  // Accepting a risk means sending the finding's key back with otherwise unchanged input.
  input.accepted_risks = {"privileged"};
  outcome = plan_app_install(db_, "t-stack", "LOCALHOST", "s", input);
  ASSERT_TRUE(std::holds_alternative<AppInstallPlan>(outcome));
  const auto& plan = std::get<AppInstallPlan>(outcome);
  EXPECT_EQ(plan.named_volumes, std::set<std::string>{"db"});
  // A is consumed through interpolation, so the override does not carry it.
  EXPECT_FALSE(YAML::Load(plan.override_text)["services"]["app"]["environment"]);
  // The named volume is declared in the override too, not only in the template's own text.
  EXPECT_TRUE(YAML::Load(plan.override_text)["volumes"]["db"]);
}

TEST_F(InstallPlanning, PlanningRefusals) {
  const ipc::DeployConfigInput input;
  EXPECT_EQ(refusal_of([&] { plan_app_install(db_, "none", "LOCALHOST", "p", input); }), Kind::TemplateNotFound);
  EXPECT_EQ(refusal_of([&] { plan_app_install(db_, "t-web", "other-host", "p", input); }), Kind::DataRootNotConfigured);
  // The line above has already shown that this call throws, so only the text is checked here.
  try {
    plan_app_install(db_, "t-web", "other-host", "p", input);
  } catch (const AppLifecycleError& e) {
    EXPECT_STREQ(e.what(), "data root not configured for host other-host");
  }
  // Written straight to the table, since the fixture stores the stack with its compose text. The
  // failure comes from resolving the inputs and so carries the render prefix.
  db_.exec("UPDATE source_templates SET compose_content=NULL WHERE id='t-stack'");
  try {
    plan_app_install(db_, "t-stack", "LOCALHOST", "p", input);
    ADD_FAILURE();
  } catch (const AppLifecycleError& e) {
    EXPECT_STREQ(e.what(), "render error: stack template missing compose_content");
  }
}

TEST_F(InstallPlanning, CollisionsByRowAndLiveness) {
  EXPECT_NO_THROW(check_project_collision(db_, "LOCALHOST", "free", false, std::nullopt));
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "free", true, std::nullopt); }),
            Kind::ProjectNameTaken);

  // The new row is "deploying", so both calls below are refused, even the one that passes the
  // row's own id.
  insert_installed_app(db_, row_of("a1", "blog"));
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "blog", false, std::nullopt); }),
            Kind::InstallInProgress);
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "blog", false, std::string("a1")); }),
            Kind::InstallInProgress);
  // Success makes the row active. From here a live project is fine for the row's owner and a taken
  // name for anyone else.
  mark_install_outcome(db_, "a1", true, std::nullopt);
  EXPECT_NO_THROW(check_project_collision(db_, "LOCALHOST", "blog", true, std::string("a1")));
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "blog", true, std::nullopt); }),
            Kind::ProjectNameTaken);
  // An active row whose project is gone is failed on the way.
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "blog", false, std::nullopt); }),
            Kind::PreviousInstallFailed);
  // Read back to show that the change was stored although the call ended in an exception.
  const auto row = get_installed_app(db_, "a1");
  EXPECT_EQ(row->status, "failed");
  EXPECT_EQ(row->last_error, "compose project is no longer live; marked failed during collision check");
  // The row is now failed rather than active, so this takes a different branch to the same kind.
  EXPECT_EQ(refusal_of([&] { check_project_collision(db_, "LOCALHOST", "blog", false, std::nullopt); }),
            Kind::PreviousInstallFailed);
  try {
    check_project_collision(db_, "LOCALHOST", "blog", false, std::nullopt);
  } catch (const AppLifecycleError& e) {
    EXPECT_STREQ(e.what(), "a previous install of 'blog' failed; retry or discard it first");
  }
  // Another host's project of the same name is no collision.
  EXPECT_NO_THROW(check_project_collision(db_, "h2", "blog", false, std::nullopt));
}

TEST_F(InstallPlanning, StoreRowsOutcomesAndRecovery) {
  insert_installed_app(db_, row_of("a1", "one"));
  insert_installed_app(db_, row_of("a2", "two"));
  // The store itself refuses a second row for the same host and project, even when no collision
  // check ran before.
  EXPECT_THROW(insert_installed_app(db_, row_of("a3", "one")), db::DbError);

  auto row = *find_installed_app_by_project(db_, "LOCALHOST", "one");
  EXPECT_EQ(row.id, "a1");
  EXPECT_EQ(row.status, "deploying");
  EXPECT_EQ(row.env, (std::map<std::string, std::string>{{"K", "V"}}));
  EXPECT_EQ(row.config, nlohmann::json::object());
  // The hash covers the compose text and the override text together.
  EXPECT_EQ(row.rendered_compose_hash, compute_rendered_compose_hash("services: {}\n", ""));

  // A failure without a text is stored as "unknown", so a failed row still has an error to show.
  mark_install_outcome(db_, "a2", false, std::nullopt);
  EXPECT_EQ(get_installed_app(db_, "a2")->last_error, "unknown");
  mark_install_outcome(db_, "a2", false, std::string("up failed: boom"));
  EXPECT_EQ(get_installed_app(db_, "a2")->last_error, "up failed: boom");

  // The project name differs on purpose: a redeploy leaves the row's name alone, so "two" is
  // expected below.
  auto redeploy = row_of("a2", "ignored");
  redeploy.compose_yaml = "services: {web: {}}\n";
  redeploy.config_json = R"({"acceptedRisks":["privileged"]})";
  mark_installed_app_deploying(db_, redeploy);
  row = *get_installed_app(db_, "a2");
  EXPECT_EQ(row.status, "deploying");
  EXPECT_EQ(row.project_name, "two");
  // The earlier "up failed: boom" must not outlast the start of a new deploy.
  EXPECT_EQ(row.last_error, std::nullopt);
  // "privileged" is both stored and new but appears once.
  EXPECT_EQ(merge_accepted_risks(row.config, {"host-network", "privileged"}),
            (std::vector<std::string>{"host-network", "privileged"}));
  EXPECT_EQ(merge_accepted_risks(nlohmann::json::parse(R"({"acceptedRisks":[1,"b"]})"), {"a"}),
            (std::vector<std::string>{"a", "b"}));
  // A stored configuration that is no object adds nothing and raises no error.
  EXPECT_EQ(merge_accepted_risks(nlohmann::json::array(), {}), std::vector<std::string>{});

  // Broken JSON must not stop the row from loading: the environment reads as empty and the
  // configuration as null.
  db_.exec("UPDATE installed_apps SET env_json='not json', config_json='{' WHERE id='a1'");
  row = *get_installed_app(db_, "a1");
  EXPECT_TRUE(row.env.empty());
  EXPECT_TRUE(row.config.is_null());

  const auto recovered = recover_interrupted_deploys(db_);
  // Both rows are "deploying" at this point: a1 has never had an outcome, and a2 was put back by
  // the redeploy.
  EXPECT_EQ(recovered.size(), 2U);
  EXPECT_EQ(get_installed_app(db_, "a1")->last_error, "deploy interrupted; recovery scan marked failed");
  EXPECT_TRUE(list_installed_apps_by_status(db_, "deploying").empty());
  // Without a host id the rows of all hosts are returned; recovery changed their status and
  // deleted none.
  EXPECT_EQ(query_installed_apps(db_, std::nullopt).size(), 2U);
  EXPECT_TRUE(query_installed_apps(db_, std::string("h2")).empty());

  EXPECT_EQ(delete_installed_app_row(db_, "a1", {"note"}), std::vector<std::string>{"note"});
  // Deleting an id that has no row is no error.
  EXPECT_EQ(delete_installed_app_row(db_, "missing", {}), std::vector<std::string>{});
  EXPECT_FALSE(get_installed_app(db_, "a1"));
}

TEST(ComposeVolumeNames, TopLevelStringKeys) {
  // The value does not matter, so "a" counts although it is null. The key 1 is taken as text, and
  // the sequence key [x] is left out.
  EXPECT_EQ(compose_yaml_volume_names("volumes:\n  b: {}\n  a:\n  1: x\n  [x]: y\n"),
            (std::set<std::string>{"1", "a", "b"}));
  EXPECT_TRUE(compose_yaml_volume_names("volumes: [a]").empty());
  EXPECT_TRUE(compose_yaml_volume_names("{ not yaml").empty());
  EXPECT_TRUE(compose_yaml_volume_names("services: {}").empty());
}

}  // namespace
}  // namespace tidewharf::core::apps
