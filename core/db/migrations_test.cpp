/*
 * Runs the real migration texts against a fresh database file and checks the seeded rows,
 * constraints and data they leave behind. Most tests migrate to a chosen version, insert rows as
 * they could exist at that point, apply the later versions and read the result back. Queries join
 * several rows into one string, so a single comparison covers the ids, values and order together.
 */
#include "core/db/migration.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::db {
namespace {

// A database on which the migration texts up to (and then from) a version
// run by hand, inside one transaction each as the reconcile runs them, so a
// test can put rows in place between two versions.
class Migration : public ::testing::Test {
 protected:
  // Both bounds are inclusive, and numbers missing from the lists, such as 8 and 9, are passed
  // over. The baseline list comes first, so versions run in ascending order. Nothing records what
  // has run: a test must pass ranges that follow on from each other, because repeating a version
  // would, for example, add a column that already exists.
  void apply(std::int64_t from, std::int64_t to) {
    for (auto list : {baseline_migrations(), core_schema_migrations()}) {
      // The db:: prefix is needed because plain Migration names this fixture here.
      for (const db::Migration& m : list) {
        if (m.version < from || m.version > to) continue;
        db_.exec("BEGIN IMMEDIATE");
        db_.exec(std::string(m.sql));
        db_.exec("COMMIT");
      }
    }
  }
  std::string text(const std::string& sql) { return db_.execAndGet(sql).getString(); }
  std::int64_t number(const std::string& sql) { return db_.execAndGet(sql).getInt64(); }

  // Declared before db_, so the folder exists when the database is opened and outlives the
  // connection on teardown.
  testing::TempDir dir_;
  SQLite::Database db_ = open_database(dir_ / "tidewharf.db");
};

TEST_F(Migration, ListsAreAscendingWithTheirDescriptions) {
  std::vector<std::int64_t> versions;
  for (auto list : {baseline_migrations(), core_schema_migrations()}) {
    for (const db::Migration& m : list) versions.push_back(m.version);
  }
  std::vector<std::int64_t> expected{1, 2, 3, 4, 5, 6, 7};
  // The series jumps from 7 to 10, giving 7 + 23 = 30 versions in all.
  for (std::int64_t v = 10; v <= 32; ++v) expected.push_back(v);
  EXPECT_EQ(versions, expected);
  // Index 4 holds version 5, and index 14 of the second list holds version 18 + 14 = 32.
  EXPECT_EQ(baseline_migrations()[4].description, "create_templates_tables");
  EXPECT_EQ(core_schema_migrations()[14].description, "fleet_host_projection_images");
}

TEST_F(Migration, BaselineSeedsTasksRulesAndSettings) {
  apply(1, 17);
  // Each row reads id=schedule value:enabled. The inner SELECT sorts by id so that the joined text
  // has a predictable order.
  EXPECT_EQ(text("SELECT group_concat(id || '=' || json_extract(schedule_json, '$.value') || ':' || enabled, ' ') "
                 "FROM (SELECT * FROM tasks ORDER BY id)"),
            "image-upgrade-check-default=21600:1 stats-aggregation-default=300:1 "
            "stats-retention-prune-default=3600:1");
  // The trailing 0:1 of both presets means disabled and built in.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || cooldown_seconds || ':' || enabled || ':' || is_builtin, ' ') "
                 "FROM (SELECT * FROM alert_rules ORDER BY id)"),
            "preset-container-crash:300:0:1 preset-restart-loop:600:0:1");
  EXPECT_EQ(text("SELECT value_json FROM image_upgrade_settings WHERE key = 'default_channels'"), "[]");
}

TEST_F(Migration, LegacyCooldownIsRaisedOnlyWhenZeroOrLess) {
  // Stops just before version 17, so the rows below are already there when it runs.
  apply(1, 16);
  // The three rows separate the two conditions: a legacy id with cooldown 0 must become 300, a
  // legacy id with 120 must keep it, and a custom id with 0 must stay untouched.
  db_.exec(
      "INSERT INTO alert_rules (id, name, kind, scope, target_ids_json, params_json, cooldown_seconds, severity, "
      "channels_json) VALUES "
      "('legacy-notification:container_exit_non_zero', 'a', 'k', 's', '[]', '{}', 0, 'warning', '[]'), "
      "('legacy-notification:health_unhealthy', 'b', 'k', 's', '[]', '{}', 120, 'warning', '[]'), "
      "('custom', 'c', 'k', 's', '[]', '{}', 0, 'warning', '[]')");
  apply(17, 17);
  // The inserted rules leave is_builtin at its default of 0, so this filter drops the seeded
  // presets from the result.
  EXPECT_EQ(text("SELECT group_concat(id || '=' || cooldown_seconds, ' ') FROM (SELECT * FROM alert_rules "
                 "WHERE is_builtin = 0 ORDER BY id)"),
            "custom=0 legacy-notification:container_exit_non_zero=300 legacy-notification:health_unhealthy=120");
}

TEST_F(Migration, DeletingAHostDeletesItsCredentialsAndBuilds) {
  apply(1, 32);
  // Build b1 belongs to host h1 and b2 to no host, so the deletion below has one row to take and
  // one to spare.
  db_.exec(
      "INSERT INTO ssh_connections (id, icon, label, username, address, auth_type) VALUES "
      "('h1', 'i', 'l', 'u', 'a', 'key');"
      "INSERT INTO ssh_credentials (id, connection_id, credential) VALUES ('c1', 'h1', 'secret');"
      "INSERT INTO build_records (id, image_tag, build_params, build_logs, status, ssh_connection_id) VALUES "
      "('b1', 't', '{}', '', 'success', 'h1'), ('b2', 't', '{}', '', 'success', NULL);");
  // The insert named none of these four columns, so this reads their defaults.
  EXPECT_EQ(text("SELECT socket_path || ' ' || runtime_preference || ' ' || connection_type || ' ' || observed "
                 "FROM ssh_connections"),
            "/var/run/docker.sock auto ssh 1");
  // The dependent rows go only because open_database turned foreign keys on for this connection.
  db_.exec("DELETE FROM ssh_connections WHERE id = 'h1'");
  EXPECT_EQ(number("SELECT count(*) FROM ssh_credentials"), 0);
  EXPECT_EQ(text("SELECT group_concat(id) FROM build_records"), "b2");
  // The value 2 breaks the CHECK that limits observed to 0 and 1.
  EXPECT_THROW(db_.exec("INSERT INTO ssh_connections (id, icon, label, username, address, auth_type, observed) "
                        "VALUES ('h2', 'i', 'l', 'u', 'a', 'key', 2)"),
               SQLite::Exception);
}

TEST_F(Migration, FormatCheckRebuildKeepsTemplatesAndAppLinks) {
  apply(1, 21);
  // One template and one app hang on the external source s1, the others on the 'official' source
  // that version 19 inserted. The format of s1 has to be one the old CHECK still accepts.
  db_.exec(
      "INSERT INTO template_sources (id, name, kind, url, format, etag) VALUES "
      "('s1', 'Source', 'external', 'https://example.test/a.json', 'portainer-v2', 'e1');"
      "INSERT INTO source_templates (id, source_id, external_id, kind, name, config_json, raw_json, content_hash, "
      "website) VALUES ('t1', 's1', 'x1', 'container', 'T', '{}', '{}', 'h', 'https://example.test'), "
      "('t2', 'official', 'x2', 'stack', 'O', '{}', '{}', 'h', NULL);"
      "INSERT INTO installed_apps (id, host_id, project_name, template_source_id, template_external_id, "
      "template_name, template_content_hash, rendered_compose_hash, compose_yaml, override_yaml, env_json, "
      "config_json) VALUES ('a1', 'LOCALHOST', 'p1', 's1', 'x1', 'T', 'h', 'h', '', '', '{}', '{}'), "
      "('a2', 'LOCALHOST', 'p2', 'official', 'x2', 'O', 'h', 'h', '', '', '{}', '{}');");
  apply(22, 22);
  // The website column was added after the table was created, so its value also shows that the
  // copy out and back kept the columns in order.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || source_id || ':' || coalesce(website, '-'), ' ') FROM "
                 "(SELECT * FROM source_templates ORDER BY id)"),
            "t1:s1:https://example.test t2:official:-");
  EXPECT_EQ(text("SELECT group_concat(id || ':' || template_source_id, ' ') FROM (SELECT * FROM installed_apps "
                 "ORDER BY id)"),
            "a1:s1 a2:official");
  EXPECT_EQ(text("SELECT etag FROM template_sources WHERE id = 's1'"), "e1");
  // The old CHECK would have refused this format, so a successful insert proves it is gone.
  db_.exec("INSERT INTO template_sources (id, name, kind, url, format) VALUES ('s2', 'n', 'external', 'u', 'casaos')");
  // Temporary tables are listed here, so zero means that both backup tables were dropped.
  EXPECT_EQ(number("SELECT count(*) FROM sqlite_temp_master"), 0);

  // Retiring the official source takes its templates and unlinks its apps;
  // the sync cache of the others is cleared.
  apply(23, 24);
  EXPECT_EQ(text("SELECT group_concat(id) FROM source_templates"), "t1");
  EXPECT_EQ(text("SELECT group_concat(id || ':' || coalesce(template_source_id, 'null'), ' ') FROM "
                 "(SELECT * FROM installed_apps ORDER BY id)"),
            "a1:s1 a2:null");
  // Source s1 still had its etag e1 before version 24; s2 never had one.
  EXPECT_EQ(number("SELECT count(*) FROM template_sources WHERE etag IS NOT NULL"), 0);
}

TEST_F(Migration, LocalDomainsBeforeStableTargetsReadLegacyPending) {
  apply(1, 28);
  // Written with the columns of version 28 only, as a row from before the target columns existed.
  db_.exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, created_at) VALUES "
           "('d1', 'LOCALHOST', 'web', 'web.tidewharf.localhost', 8080, '2024-01-01T00:00:00+00:00')");
  apply(29, 32);
  // In SQL, joining text with NULL gives NULL, so coalesce keeps the whole string readable.
  EXPECT_EQ(text("SELECT target_state || ' ' || coalesce(container_port, 'null') || ' ' || "
                 "coalesce(protocol, 'null') FROM local_domains"),
            "legacy_pending null null");
  // The domain is new and the port valid, so the protocol CHECK is what refuses this row.
  EXPECT_THROW(db_.exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, created_at, "
                        "protocol) VALUES ('d2', 'h', 'c', 'x.tidewharf.localhost', 1, 't', 'udp')"),
               SQLite::Exception);
  // Host and container differ from those of d1, which shows that a domain is unique across all
  // hosts.
  EXPECT_THROW(db_.exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, created_at) "
                        "VALUES ('d3', 'h', 'c', 'web.tidewharf.localhost', 1, 't')"),
               SQLite::Exception);
}

}  // namespace
}  // namespace tidewharf::core::db
