/*
 * Runs the repository against a real SQLite file that each test migrates afresh. Valid rows go in
 * through insert_local_domain, while legacy, tied or malformed ones are written with raw SQL,
 * because the insert stores ready rows alone. Failures are checked by kind and by message text,
 * which pins the context each operation adds.
 */
#include "core/local_domain/repository.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/local_domain/error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::local_domain {
namespace {

// A database brought up to date by the program's own migrations.
class LocalDomainRepository : public ::testing::Test {
 protected:
  // Migrates by path first and then opens the connection, so the table exists before a test uses
  // it.
  static SQLite::Database migrated(const std::filesystem::path& path) {
    db::run_db_migrations(path);
    return db::connect_gui_database(path);
  }
  // Takes one or more parenthesised tuples in the column order given here, and bypasses the name
  // and target rules.
  void insert_raw(const std::string& values) {
    db_.exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, container_port, protocol, "
             "target_state, created_at) VALUES " + values);
  }
  // Returns the message for further checks. If nothing is thrown, it records a failure and returns
  // an empty string, so the test runs on; an exception of another type passes through.
  std::string expect_error(const std::function<void()>& call, LocalDomainError::Kind kind) {
    try {
      call();
    } catch (const LocalDomainError& e) {
      EXPECT_EQ(e.kind(), kind) << e.what();
      return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
  }

  testing::TempDir dir_;
  // Must stay below dir_: members are initialised in order and destroyed in reverse, so the
  // directory exists when the path is built and the connection closes before dir_ goes away.
  SQLite::Database db_ = migrated(dir_ / "tidewharf.db");
};

TEST_F(LocalDomainRepository, InsertStoresAReadyRowWithTheSentinel) {
  // Spaces and capitals in the name and an upper-case protocol are accepted here and stored in
  // normal form.
  const LocalDomain d = insert_local_domain(db_, "LOCALHOST", "web", " Web ", 8080, "TCP");
  EXPECT_EQ(d.domain, "web.tidewharf.localhost");
  EXPECT_EQ(d.target, LocalDomainTargetState(Ready{8080}));
  EXPECT_EQ(d.id.size(), 36u);
  // Reads the raw columns, since target_port isn't part of LocalDomain: the leading 1 is the
  // constant from the insert statement, and 8080 is the container port.
  EXPECT_EQ(db_.execAndGet("SELECT target_port || ' ' || container_port || ' ' || protocol || ' ' || target_state || "
                           "' ' || created_at FROM local_domains")
                .getString(),
            "1 8080 tcp ready " + db::format_rfc3339_utc(d.created_at));
  EXPECT_EQ(list_local_domains_ordered(db_), std::vector<LocalDomain>{d});  // read back equal, to the nanosecond

  // "WEB" normalises to the name stored above, so it clashes although the container and the
  // spelling differ.
  const std::string taken = expect_error([&] { insert_local_domain(db_, "LOCALHOST", "other", "WEB", 1, "tcp"); },
                                         LocalDomainError::Kind::DomainTaken);
  EXPECT_EQ(taken, "web.tidewharf.localhost is already taken by another Local Domain");
  // Rules run before anything is written.
  expect_error([&] { insert_local_domain(db_, "LOCALHOST", "web", "a_b", 80, "tcp"); },
               LocalDomainError::Kind::InvalidSubdomain);
  expect_error([&] { insert_local_domain(db_, "LOCALHOST", "web", "b", 0, "tcp"); },
               LocalDomainError::Kind::InvalidTargetPort);
  expect_error([&] { insert_local_domain(db_, "LOCALHOST", "web", "b", 80, "udp"); },
               LocalDomainError::Kind::InvalidProtocol);
  // The taken name and the three refused inputs added nothing; the first row is still the only
  // one.
  EXPECT_EQ(db_.execAndGet("SELECT count(*) FROM local_domains").getInt(), 1);

  delete_local_domain_by_id(db_, d.id);
  delete_local_domain_by_id(db_, d.id);  // no row left: still no error
  EXPECT_TRUE(list_local_domains_ordered(db_).empty());
}

TEST_F(LocalDomainRepository, ListsOrderByCreationThenRowid) {
  // The insertion order differs from the expected one: "late" goes in first but has the latest
  // time, the two ties share a time, and "remote" goes in last with the smallest text.
  insert_raw("('late', 'LOCALHOST', 'web', 'c.tidewharf.localhost', 1, 81, 'tcp', 'ready', "
             "'2024-05-02T00:00:00+00:00'),"
             "('tie-1', 'LOCALHOST', 'web', 'b.tidewharf.localhost', 1, 80, 'tcp', 'ready', "
             "'2024-05-01T00:00:00+00:00'),"
             "('tie-2', 'LOCALHOST', 'db', 'a.tidewharf.localhost', 5432, NULL, NULL, 'legacy_pending', "
             "'2024-05-01T00:00:00+00:00'),"
             "('remote', 'h2', 'web', 'd.tidewharf.localhost', 1, NULL, NULL, 'needs_reselection', "
             "'2024-04-30 22:00:00-03:00')");
  auto ids = [](const std::vector<LocalDomain>& list) {
    std::vector<std::string> out;
    for (const LocalDomain& d : list) out.push_back(d.id);
    return out;
  };
  const auto all = list_local_domains_ordered(db_);
  // The stored texts are compared, so the row written with another offset
  // sorts by its text; its time is read in UTC.
  EXPECT_EQ(ids(all), (std::vector<std::string>{"remote", "tie-1", "tie-2", "late"}));
  // Shows that rows with NULL port and protocol decode in both states other than ready.
  EXPECT_EQ(all[0].target, LocalDomainTargetState(NeedsReselection{}));
  EXPECT_EQ(all[2].target, LocalDomainTargetState(LegacyPending{}));
  // 22:00 at offset -03:00 is 01:00 UTC on the next day, an hour after the two ties, although the
  // row is listed before them.
  EXPECT_EQ(db::format_rfc3339_utc(all[0].created_at), "2024-05-01T01:00:00+00:00");
  // "tie-2" has the same host but another container and "remote" the same container name but
  // another host, so both parts of the filter are needed.
  EXPECT_EQ(ids(list_local_domains_for_container(db_, "LOCALHOST", "web")),
            (std::vector<std::string>{"tie-1", "late"}));
  EXPECT_TRUE(list_local_domains_for_container(db_, "LOCALHOST", "nope").empty());
}

TEST_F(LocalDomainRepository, UndecodableRowsFailTheWholeList) {
  db_.exec("PRAGMA ignore_check_constraints = ON");  // rows the constraints would keep out
  struct Case {
    std::string values;
    std::string message;
  };
  // Each row breaks one column and keeps the others valid, so the expected text can come from one
  // check alone. The row with 'TCP' shows that reading is stricter than inserting, which accepts
  // that spelling.
  const Case cases[] = {
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 80, 'tcp', 'gone', '2024-05-01T00:00:00+00:00')",
       "invalid Local Domain target state 'gone'"},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 80, 'tcp', 'ready', 'yesterday')", "invalid created_at 'yesterday': "},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, NULL, 'tcp', 'ready', '2024-05-01T00:00:00+00:00')",
       "ready Local Domain target has no container port"},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 0, 'tcp', 'ready', '2024-05-01T00:00:00+00:00')",
       "target port must be between 1 and 65535"},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 80, NULL, 'ready', '2024-05-01T00:00:00+00:00')",
       "ready Local Domain target protocol is not tcp"},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 80, 'TCP', 'ready', '2024-05-01T00:00:00+00:00')",
       "ready Local Domain target protocol is not tcp"},
      {"('x', 'h', 'c', 'x.tidewharf.localhost', 1, 70000, 'tcp', 'ready', '2024-05-01T00:00:00+00:00')",
       "integer 70000 out of range"},
      {"('x', 'h', 'c', X'00', 1, 80, 'tcp', 'ready', '2024-05-01T00:00:00+00:00')", "column 3 (blob)"},
  };
  // A valid row stays in the table throughout, so a list that skipped the bad row would return it
  // without an error and fail the test.
  insert_local_domain(db_, "LOCALHOST", "web", "good", 80, "tcp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    insert_raw(c.values);
    const std::string message = expect_error([&] { list_local_domains_ordered(db_); }, LocalDomainError::Kind::Database);
    // rfind with position 0 matches at the start alone, so this tests for a prefix.
    EXPECT_EQ(message.rfind("database: collect local domains: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The cases share the id 'x', and most share the domain, so each row has to go before the next
    // is inserted.
    db_.exec("DELETE FROM local_domains WHERE id = 'x'");
  }
}

TEST_F(LocalDomainRepository, LegacyRowsAreFinishedOnce) {
  // The ready row sits between the two pending ones, to show that the legacy list skips it and the
  // migration leaves it unchanged.
  insert_raw("('l1', 'LOCALHOST', 'web', 'a.tidewharf.localhost', 8080, NULL, NULL, 'legacy_pending', "
             "'2024-05-01T00:00:00+00:00'),"
             "('r1', 'LOCALHOST', 'web', 'b.tidewharf.localhost', 1, 80, 'tcp', 'ready', "
             "'2024-05-01T00:00:00+00:00'),"
             "('l2', 'LOCALHOST', 'db', 'c.tidewharf.localhost', 5432, NULL, NULL, 'legacy_pending', "
             "'2024-05-01T00:00:00+00:00')");
  EXPECT_EQ(list_legacy_local_domains(db_),
            (std::vector<LegacyLocalDomainRow>{{"l1", "LOCALHOST", "web", 8080}, {"l2", "LOCALHOST", "db", 5432}}));

  // Both refusals must leave "l1" pending, or the valid call below would no longer match the row.
  expect_error([&] { finish_legacy_target_migration(db_, "l1", IdentifiedService{0, "tcp"}); },
               LocalDomainError::Kind::InvalidTargetPort);
  expect_error([&] { finish_legacy_target_migration(db_, "l1", IdentifiedService{80, "udp"}); },
               LocalDomainError::Kind::InvalidProtocol);
  // Upper case passes the rule, and the final check finds "tcp" in the row.
  finish_legacy_target_migration(db_, "l1", IdentifiedService{80, "TCP"});
  finish_legacy_target_migration(db_, "l1", std::nullopt);  // no longer pending: left alone
  // The reverse order of "l1": once marked for reselection, a row isn't made ready by a service
  // found later.
  finish_legacy_target_migration(db_, "l2", std::nullopt);
  finish_legacy_target_migration(db_, "l2", IdentifiedService{5432, "tcp"});
  // An id without a row is no error either, because the UPDATE simply matches nothing.
  finish_legacy_target_migration(db_, "gone", std::nullopt);
  EXPECT_TRUE(list_legacy_local_domains(db_).empty());
  // Joins the rows into a single string in rowid order, with "-" for NULL, so one comparison
  // covers state, port and protocol of all three.
  EXPECT_EQ(db_.execAndGet("SELECT group_concat(id || ':' || target_state || ':' || coalesce(container_port, '-') || "
                           "':' || coalesce(protocol, '-'), ' ') FROM (SELECT * FROM local_domains ORDER BY rowid)")
                .getString(),
            "l1:ready:80:tcp r1:ready:80:tcp l2:needs_reselection:-:-");
}

TEST_F(LocalDomainRepository, DatabaseFailuresNameTheOperation) {
  db_.exec("PRAGMA ignore_check_constraints = ON");
  // The port is out of range for 16 bits. The time 't' is malformed too but plays no part, since
  // the legacy query doesn't select created_at.
  insert_raw("('bad', 'h', 'c', 'x.tidewharf.localhost', 70000, NULL, NULL, 'legacy_pending', 't')");
  const std::string legacy = expect_error([&] { list_legacy_local_domains(db_); }, LocalDomainError::Kind::Database);
  EXPECT_EQ(legacy.rfind("database: collect legacy local domains: ", 0), 0u) << legacy;
  // Without the table, statements fail as soon as they are prepared, which gives each operation
  // the same SQLite text behind its own context.
  db_.exec("DROP TABLE local_domains");
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The arguments satisfy the name and target rules, so the insert gets as far as the database
  // instead of stopping at a rule.
  const Case cases[] = {
      {[&] { list_local_domains_ordered(db_); }, "database: prepare local domains: no such table: local_domains"},
      {[&] { list_local_domains_for_container(db_, "h", "c"); },
       "database: prepare local domains: no such table: local_domains"},
      {[&] { insert_local_domain(db_, "h", "c", "a", 80, "tcp"); },
       "database: create local domain: no such table: local_domains"},
      {[&] { delete_local_domain_by_id(db_, "a"); }, "database: delete local domain: no such table: local_domains"},
      {[&] { list_legacy_local_domains(db_); },
       "database: prepare legacy local domains: no such table: local_domains"},
      {[&] { finish_legacy_target_migration(db_, "a", std::nullopt); },
       "database: finish legacy target migration: no such table: local_domains"},
  };
  for (const Case& c : cases) EXPECT_EQ(expect_error(c.call, LocalDomainError::Kind::Database), c.message);
}

}  // namespace
}  // namespace tidewharf::core::local_domain
