/*
 * Tests the template store, and with it the seeding, sync limits and renormalising of sources,
 * against a real SQLite file. The fixture migrates a database in a temporary directory for each
 * test that uses it, so the schema's constraints and cascades take part. Rows are made through the
 * store's functions where those can produce them, and with raw SQL for states they cannot, such as
 * damaged JSON or an old normaliser version. Renormalize extends the fixture with helpers for such
 * stale rows.
 */
#include "core/apps/template_store.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "core/apps/content_hash.hpp"
#include "core/apps/default_sources.hpp"
#include "core/apps/renormalize.hpp"
#include "core/db/baseline.hpp"
#include "core/db/db_error.hpp"
#include "core/db/pragmas.hpp"
#include "platform/logging.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::apps {
namespace {

// A migrated application database.
class CatalogStore : public ::testing::Test {
 protected:
  // The comma operator runs the migrations first and then yields the opened connection, so db_
  // starts on a finished schema.
  CatalogStore() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  void add_source(const std::string& id, const std::string& format = "portainer-v2", const std::string& kind = "external") {
    upsert_template_source(db_, TemplateSource{.id = id, .name = id + " name", .kind = kind, .url = "https://s/" + id,
                                               .format = format});
  }

  // source_id stays empty because the store takes the source from its argument. Every template
  // gets the configuration of an empty stack, whatever its kind, so the hashes are equal too;
  // tests tell rows apart by id, external id and raw title.
  static NewSourceTemplate make(const std::string& id, const std::string& external_id, const std::string& kind = "container") {
    NewSourceTemplate t;
    t.id = id;
    t.external_id = external_id;
    t.kind = kind;
    t.name = "T " + external_id;
    t.config = canonical_config_for_stack({});
    t.content_hash = compute_template_content_hash(t.config);
    t.raw = {{"title", external_id}};
    return t;
  }

  // Reads the first column of the first row, so the query must return one.
  std::string text(const std::string& sql) { return db_.execAndGet(sql).getString(); }
  std::int64_t number(const std::string& sql) { return db_.execAndGet(sql).getInt64(); }

  // The list comes back ordered by name, and make builds names as "T " plus the external id, so
  // the result is in external id order, such as "x y".
  std::string ids(const std::string& source) {
    std::string out;
    for (const auto& t : list_source_templates_rows(db_, source)) out += (out.empty() ? "" : " ") + t.external_id;
    return out;
  }

  // Must stay above db_: the path is needed to open the database, and members are destroyed in
  // reverse, which closes the connection before the directory object goes.
  testing::TempDir dir_;
  SQLite::Database db_;
};

TEST_F(CatalogStore, SourcesUpsertKeepsKindAndLastSuccess) {
  add_source("b");
  add_source("a", "casaos", "official");
  add_source("c");
  // Needs raw SQL, as the upsert does not write last_success_at.
  db_.exec("UPDATE template_sources SET last_success_at='2026-01-01 00:00:00' WHERE id='a'");
  upsert_template_source(db_, TemplateSource{.id = "a", .name = "renamed", .kind = "external", .url = "u2",
                                             .format = "tidewharf", .enabled = false, .etag = "e"});
  const auto a = get_template_source(db_, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, "official");
  EXPECT_EQ(a->name, "renamed");
  EXPECT_EQ(a->format, "tidewharf");
  EXPECT_FALSE(a->enabled);
  EXPECT_EQ(a->etag, "e");
  EXPECT_EQ(a->last_success_at, "2026-01-01 00:00:00");
  std::vector<std::string> order;
  for (const auto& s : list_template_sources_rows(db_)) order.push_back(s.id);
  // Kind sorts before name: b and c are "external" and precede a, which is still "official"
  // although the second upsert passed "external".
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_FALSE(get_template_source(db_, "nope"));
  EXPECT_EQ(record_source_sync_error(db_, "b", "boom"), 1);
  EXPECT_EQ(get_template_source(db_, "b")->sync_error, "boom");
  // add_source left this empty, so the value can only come from recording the error.
  EXPECT_TRUE(get_template_source(db_, "b")->last_synced_at);
}

TEST_F(CatalogStore, ReplacementSkipsDuplicatesAndRecordsSuccess) {
  add_source("s");
  add_source("other");
  std::ostringstream log;
  auto logger = platform::module_logger("tidewharf_core::apps::sources_repo");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  // The named logger is shared and outlives this test, so the sink has to come off again before
  // `log` is destroyed, or later messages would be written to a dead stream.
  logger->sinks().push_back(sink);
  auto first = make("t1", "x");
  first.compat_warnings = {new_compat_warning("f", "m")};
  first.tags = {"a"};
  const auto skipped = replace_source_templates(db_, "s", {first, make("t2", "x"), make("t3", "y"), make("t4", "x")},
                                                "etag-1", std::nullopt);
  logger->sinks().pop_back();
  // t2 and t4 repeat the external id of t1; their own ids differ, which does not save them.
  EXPECT_EQ(skipped, 2u);
  EXPECT_NE(log.str().find("skipping template with duplicate external_id within source source_id=s external_id=x"),
            std::string::npos)
      << log.str();
  replace_source_templates(db_, "other", {make("o1", "x")}, std::nullopt, std::nullopt);
  // "other" also holds an x, and neither import disturbed the other source's row.
  EXPECT_EQ(ids("s"), "x y");
  EXPECT_EQ(count_source_templates(db_, "s"), 2);
  EXPECT_EQ(count_source_templates(db_, "other"), 1);
  const auto t1 = get_source_template(db_, "t1");
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->compat_warnings, first.compat_warnings);
  EXPECT_EQ(t1->tags, first.tags);
  EXPECT_EQ(t1->config, first.config);
  // Row t3 shows the untouched raw entry, an empty variable list written as [] rather than NULL,
  // and the current normaliser version.
  EXPECT_EQ(text("SELECT raw_json || ' ' || variables_json || ' ' || normalizer_version FROM source_templates "
                 "WHERE id='t3'"),
            R"({"title":"y"} [] 2)");
  const auto s = get_template_source(db_, "s");
  EXPECT_EQ(s->etag, "etag-1");
  EXPECT_FALSE(s->last_modified);
  EXPECT_EQ(s->last_synced_at, s->last_success_at);
  EXPECT_FALSE(s->sync_error);
  // An empty list still replaces and records the success.
  EXPECT_EQ(replace_source_templates(db_, "s", {}, std::nullopt, std::nullopt), 0u);
  EXPECT_EQ(count_source_templates(db_, "s"), 0);
  // The null validator erased "etag-1" instead of leaving it in place.
  EXPECT_FALSE(get_template_source(db_, "s")->etag);
}

TEST_F(CatalogStore, FailingInsertHalfwayLeavesEverythingAsItWas) {
  add_source("s");
  replace_source_templates(db_, "s", {make("t1", "a"), make("t2", "b")}, "e1", "lm1");
  // A success stamp that escaped the rollback would show up as a cleared error.
  db_.exec("UPDATE template_sources SET sync_error='old' WHERE id='s'");
  // n2 differs from its neighbours only by the kind "other", which the schema refuses. By then the
  // old rows are deleted and n1 is inserted, so there is real work to undo.
  EXPECT_THROW(replace_source_templates(db_, "s", {make("n1", "c"), make("n2", "d", "other"), make("n3", "e")}, "e2",
                                        "lm2"),
               db::DbError);
  EXPECT_EQ(ids("s"), "a b");
  const auto s = get_template_source(db_, "s");
  EXPECT_EQ(s->etag, "e1");
  EXPECT_EQ(s->last_modified, "lm1");
  EXPECT_EQ(s->sync_error, "old");
  // The connection is out of the transaction and usable.
  EXPECT_EQ(replace_source_templates(db_, "s", {make("n1", "c")}, std::nullopt, std::nullopt), 0u);
}

TEST_F(CatalogStore, DeleteCascadesAndDetachesApps) {
  add_source("s");
  replace_source_templates(db_, "s", {make("t1", "a")}, std::nullopt, std::nullopt);
  db_.exec("INSERT INTO installed_apps (id, host_id, project_name, template_source_id, template_external_id, "
           "template_name, template_content_hash, rendered_compose_hash, compose_yaml, override_yaml, env_json, "
           "config_json) VALUES ('app', 'h', 'p', 's', 'a', 'n', 'h', 'r', 'c', 'o', '{}', '{}')");
  EXPECT_EQ(delete_template_source_row(db_, "s"), 1);
  // The row is already gone, so the second delete touches nothing.
  EXPECT_EQ(delete_template_source_row(db_, "s"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM source_templates"), 0);
  // The installed app outlives its catalogue: the row stays and only its reference to the source
  // becomes NULL.
  EXPECT_EQ(number("SELECT count(*) FROM installed_apps WHERE template_source_id IS NULL"), 1);
}

TEST_F(CatalogStore, ReadingBadColumns) {
  add_source("s");
  replace_source_templates(db_, "s", {make("t1", "a"), make("t2", "b")}, std::nullopt, std::nullopt);
  // Three kinds of damage, a NULL, text that is not JSON and JSON cut short, which all must read
  // as empty lists.
  db_.exec("UPDATE source_templates SET compat_warnings_json=NULL, tags_json='nope', variables_json='{' WHERE id='t1'");
  const auto t1 = get_source_template(db_, "t1");
  EXPECT_TRUE(t1->compat_warnings.empty() && t1->tags.empty() && t1->variables.empty());
  // Well-formed JSON that is still refused as a configuration. t1 keeps a good one, yet listing
  // all templates throws because of t2.
  db_.exec("UPDATE source_templates SET config_json='{\"kind\":\"x\"}' WHERE id='t2'");
  EXPECT_THROW(get_source_template(db_, "t2"), db::DbError);
  EXPECT_THROW(list_source_templates_rows(db_, std::nullopt), db::DbError);
  EXPECT_FALSE(get_source_template(db_, "nope"));
}

const DefaultSourceUrls urls{"https://example.test/casaos", "https://example.test/templates.json"};

TEST_F(CatalogStore, SeedingOnceAndNeverAfterADelete) {
  EXPECT_EQ(seed_default_sources(db_, urls), 2);
  const auto casaos = get_template_source(db_, "casaos-appstore");
  ASSERT_TRUE(casaos);
  EXPECT_FALSE(casaos->enabled);
  EXPECT_EQ(casaos->kind, "external");
  EXPECT_EQ(casaos->name, "CasaOS App Store");
  EXPECT_EQ(casaos->format, "casaos");
  EXPECT_TRUE(get_template_source(db_, "portainer-community")->enabled);
  // Both sources were written by the first run, so a second one adds none.
  EXPECT_EQ(seed_default_sources(db_, urls), 0);
  delete_template_source_row(db_, "portainer-community");
  db_.exec("UPDATE template_sources SET name='mine', enabled=1 WHERE id='casaos-appstore'");
  // Neither the deleted source nor the edited one is written again, so the memory of earlier
  // seeding cannot lie in the source rows themselves.
  EXPECT_EQ(seed_default_sources(db_, urls), 0);
  EXPECT_FALSE(get_template_source(db_, "portainer-community"));
  EXPECT_EQ(get_template_source(db_, "casaos-appstore")->name, "mine");
}

TEST_F(CatalogStore, SeedingOverwritesAnUnmarkedSourceButKeepsItsTemplates) {
  // This row has a built-in id but did not come from seeding, so seeding still counts it among the
  // 2 it writes.
  add_source("casaos-appstore", "tidewharf");
  replace_source_templates(db_, "casaos-appstore", {make("t1", "a")}, "e", "lm");
  EXPECT_EQ(seed_default_sources(db_, urls), 2);
  const auto s = get_template_source(db_, "casaos-appstore");
  EXPECT_EQ(s->format, "casaos");
  EXPECT_EQ(s->url, urls.casaos_appstore);
  // The address and format have changed, so validators of the previous catalogue no longer apply.
  // The last success and the imported template survive.
  EXPECT_FALSE(s->etag || s->last_modified || s->last_synced_at);
  EXPECT_TRUE(s->last_success_at);
  EXPECT_EQ(count_source_templates(db_, "casaos-appstore"), 1);
}

TEST(SyncLimits, BuiltInSourcesHaveTheirOwn) {
  EXPECT_EQ(sync_limits_for_source("x"), (SourceSyncLimits{52428800, 5000, 5242880, 104857600}));
  // Only the first and last values differ from the general ones: 314572800 is 300 x 1024 x 1024,
  // against 50 and 100 times 1024 x 1024.
  EXPECT_EQ(sync_limits_for_source("casaos-appstore"), (SourceSyncLimits{314572800, 5000, 5242880, 314572800}));
  EXPECT_EQ(sync_limits_for_source("portainer-community"), (SourceSyncLimits{52428800, 5000, 5242880, 104857600}));
  // Ids are matched by exact case, so the capital C falls back to the default limits.
  EXPECT_EQ(sync_limits_for_source("Casaos-appstore"), SourceSyncLimits{});
}

class Renormalize : public CatalogStore {
 protected:
  // Inserts by SQL because replace_source_templates stamps the current version; the default of 1
  // makes the row stale. The hash "old" and the configuration {} are placeholders that show
  // whether a row was rewritten. The external id repeats the id.
  void add_row(const std::string& id, const std::string& source, const std::string& raw,
               const char* compose = nullptr, int version = 1) {
    SQLite::Statement q(db_,
                        "INSERT INTO source_templates (id, source_id, external_id, kind, name, config_json, raw_json, "
                        "content_hash, compose_content, normalizer_version) VALUES (?, ?, ?, 'container', 'n', "
                        "'{}', ?, 'old', ?, ?)");
    q.bind(1, id);
    q.bind(2, source);
    q.bind(3, id);
    q.bind(4, raw);
    if (compose) {
      q.bind(5, compose);
    } else {
      // Binding an index without a value stores NULL.
      q.bind(5);
    }
    q.bind(6, version);
    q.exec();
  }
  // Gives a source validators, so that a test can see whether renormalising clears them.
  void set_validators(const std::string& source) {
    db_.exec("UPDATE template_sources SET etag='e', last_modified='l' WHERE id='" + source + "'");
  }
};

TEST_F(Renormalize, NothingStale) {
  add_source("p");
  // The row already has version 2, so it is neither counted nor rewritten and keeps the hash
  // "old".
  add_row("t", "p", R"({"title":"x"})", nullptr, 2);
  EXPECT_EQ(renormalize_stale_templates(db_), (RenormalizeOutcome{0, 0}));
  EXPECT_EQ(text("SELECT content_hash FROM source_templates"), "old");
}

TEST_F(Renormalize, UpgradesPortainerRowsAndDefersTheRest) {
  add_source("p");
  add_source("c", "casaos");
  add_source("w", "tidewharf");
  add_source("bad");
  for (const char* s : {"p", "c", "w", "bad"}) set_validators(s);
  add_row("plain", "p", R"({"title":"x","image":"nginx","logo":"i","categories":["m"]})");
  add_row("stack", "p", R"({"title":"s","type":3,"repository":{"url":"https://example.org/r","stackfile":"c.yml"}})",
          "services: {}\n");
  add_row("c1", "c", "{}");
  add_row("c2", "c", "{}");
  add_row("c3", "c", "{}");
  add_row("w1", "w", "{}");
  add_row("w2", "w", "{}");
  // Three raw entries that cannot be upgraded: an array in place of an object, broken JSON, and an
  // object without a title.
  add_row("array", "bad", "[1]");
  add_row("notjson", "bad", "{");
  add_row("noentry", "bad", R"({"image":"x"})");
  // Upgraded are plain and stack. Deferred are c1 to c3, w1, w2 and the three rows of "bad": 3 + 2
  // + 3 = 8.
  EXPECT_EQ(renormalize_stale_templates(db_), (RenormalizeOutcome{2, 8}));

  const auto plain = get_source_template(db_, "plain");
  EXPECT_EQ(plain->kind, "container");
  EXPECT_EQ(plain->config.image, "nginx");
  EXPECT_EQ(plain->icon_url, "i");
  EXPECT_EQ(plain->category, "m");
  EXPECT_EQ(plain->content_hash, compute_template_content_hash(plain->config));
  const auto stack = get_source_template(db_, "stack");
  // add_row wrote "container", so the kind was derived again from the raw entry.
  EXPECT_EQ(stack->kind, "stack");
  // For a stack the stored compose text goes into the hash along with the configuration.
  EXPECT_EQ(stack->content_hash, compute_template_content_hash(stack->config, "services: {}\n"));
  ASSERT_EQ(stack->compat_warnings.size(), 0u);
  EXPECT_EQ(number("SELECT count(*) FROM source_templates WHERE normalizer_version = 2"), 2);
  // Prints id:etag, with "-" for NULL. Sources with deferred rows lose their validators, so their
  // next download cannot be conditional and brings the entries afresh; p was upgraded completely
  // and keeps its own.
  EXPECT_EQ(text("SELECT group_concat(id || ':' || coalesce(etag, '-'), ' ') FROM "
                 "(SELECT * FROM template_sources ORDER BY id)"),
            "bad:- c:- p:e w:-");
  // Deferred rows keep their old version and are counted again on each run; the two upgraded ones
  // are not.
  EXPECT_EQ(renormalize_stale_templates(db_), (RenormalizeOutcome{0, 8}));
}

TEST_F(Renormalize, FailingUpdateRollsBackTheRun) {
  add_source("p");
  add_source("c", "casaos");
  set_validators("c");
  add_row("a", "p", R"({"title":"a"})");
  add_row("c1", "c", "{}");
  add_row("z", "p", R"({"title":"z"})");
  // Only the update of z is refused, while a and c1 can be handled normally, so the failure comes
  // from within a run that has other work to do.
  db_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON source_templates WHEN OLD.id = 'z' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(renormalize_stale_templates(db_), db::DbError);
  // All three rows are still at version 1, and c keeps its etag: no part of the failed run
  // remains.
  EXPECT_EQ(number("SELECT count(*) FROM source_templates WHERE normalizer_version = 1"), 3);
  EXPECT_EQ(text("SELECT etag FROM template_sources WHERE id='c'"), "e");
  db_.exec("DROP TRIGGER refuse");
  // Without the trigger, a and z are upgraded and c1 is deferred, which also shows that the
  // connection is usable after the rollback.
  EXPECT_EQ(renormalize_stale_templates(db_), (RenormalizeOutcome{2, 1}));
}

}  // namespace
}  // namespace tidewharf::core::apps
