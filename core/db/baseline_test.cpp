/*
 * Runs the start-up reconcile on real database files and reads the result back through a
 * connection of the test's own, which therefore sees only what the run committed. The damage cases
 * share one path: bring a file fully up to date, spoil rows or tables by SQL, run again, then
 * compare the error text and the stored state. Versions 1 to 17 are looked up in the plug-in's
 * table and 18 to 32 in tidewharf_schema_versions. Other cases cover access rights, a folder that
 * cannot be made, a held write lock and two processes starting together.
 */
#include "core/db/baseline.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include <fstream>
#include <map>
#include <sstream>

#include "core/db/pragmas.hpp"
#include "platform/logging.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::db {
namespace {

// Everything the bookkeeping tables hold, as text: two runs that changed
// nothing give the same dump.
std::string bookkeeping_dump(SQLite::Database& db) {
  std::string out;
  // The timestamps are part of the dump, so a row deleted and written again at a later time shows
  // up even if its checksum is the same. hex() turns the binary checksum into printable text, and
  // ORDER BY makes two dumps comparable.
  for (const char* sql : {"SELECT version, description, installed_on, success, hex(checksum), execution_time "
                          "FROM _sql_plugin_migrations ORDER BY version",
                          "SELECT version, description, applied_at, hex(checksum) "
                          "FROM tidewharf_schema_versions ORDER BY version"}) {
    SQLite::Statement q(db, sql);
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
      out += "\n";
    }
  }
  return out;
}

// Reads the first column of the first row, so it suits queries that yield a single number.
std::int64_t count(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// Gives the error text of a failed run, or an empty string when the run succeeds. Only DbError is
// caught; an exception of another type escapes and fails the test.
std::string run_error(const std::filesystem::path& path) {
  try {
    run_db_migrations(path);
  } catch (const DbError& e) {
    return e.what();
  }
  return "";
}

// GoogleTest builds a new fixture for each test, so no test sees another's database. dir_ must be
// declared before path_, whose initialiser uses it. The fixture does not create the "data" folder;
// that is left to run_db_migrations.
class DbBaseline : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::filesystem::path path_ = dir_ / "data" / "tidewharf.db";
};

TEST_F(DbBaseline, FreshFileReachesVersion32AndASecondRunChangesNothing) {
  run_db_migrations(path_);
  SQLite::Database db = open_database(path_);
  // A checksum is 48 bytes because SHA-384 gives 384 bits, and 384 / 8 = 48.
  EXPECT_EQ(count(db, "SELECT count(*) FROM _sql_plugin_migrations WHERE success = 1 AND execution_time = 0 "
                      "AND length(checksum) = 48"),
            15);
  // The suffix +00:00 shows that applied_at is stored with a UTC offset.
  EXPECT_EQ(count(db, "SELECT count(*) FROM tidewharf_schema_versions WHERE applied_at LIKE '%+00:00' "
                      "AND length(checksum) = 48"),
            15);
  EXPECT_EQ(count(db, "SELECT max(version) FROM tidewharf_schema_versions"), 32);
  SQLite::Statement rows(db, "SELECT version, description FROM tidewharf_schema_versions ORDER BY version");
  // Walks the stored rows and the list side by side, so the list has to be in ascending version
  // order. ASSERT ends the test when a row is missing, before its columns are read.
  for (const Migration& m : core_schema_migrations()) {
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt64(), m.version);
    EXPECT_EQ(rows.getColumn(1).getString(), m.description);
  }
  // The first run's rows are kept as text and compared after a second run on the same file, which
  // must neither add nor rewrite a row.
  const std::string before = bookkeeping_dump(db);
  const int changes_before = sqlite3_total_changes(db.getHandle());
  run_db_migrations(path_);
  EXPECT_EQ(bookkeeping_dump(db), before);
  EXPECT_EQ(sqlite3_total_changes(db.getHandle()), changes_before);
}

TEST_F(DbBaseline, FolderAndFileAreOwnerOnly) {
  run_db_migrations(path_);
  struct stat st {};
  ASSERT_EQ(::stat(path_.parent_path().c_str(), &st), 0);
  // The mask 0777 drops the file type bits of st_mode and leaves the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DbBaseline, ChecksumsArePinned) {
  // A shipped migration text never changes: these are the checksums that
  // databases in the field hold.
  const std::map<std::int64_t, std::string> pinned = {
      {1, "4e9648342c858d4f97572f448ae8a82d24bf86014dff3d011d392a835cfc7d6d2e23a3045b9f7a2737ee3a490880bb3b"},
      {2, "f7c77857d60115e688f9ad22b9b525ff7dffa5f31309b9a9d923c618a78148a3fb33b1b1df3375e131b8da4dd4ac5e70"},
      {3, "47142c98bc01324deb6e744b052f99df256a0aa3015b4d392537f7e90106bbe97b21c4cd711c87e1734ac5f400ce709e"},
      {4, "1a5db3afc28dc32f75139abd9f77f4c34a0204cc11fc3ee02bf002875a98b2172a8f12c64e38ee066b1eb018aeb24ce7"},
      {5, "fad23686e53b902d87ba691d46fb4211ff854d1ca3cb1741fab0d29e5949b7a1a048ec27fb6700a460d0cb53b313cc78"},
      {6, "3a9e60654ff27dec916fef914268dcf7ff708335a8483ee4d9d338077b3c962b1d704b44b9524d88648e27157dc2e3da"},
      {7, "0e3d0fec27bdd873fbcfaea5048344fc26559ed622b667818c6f48ea8ebfd558df678f6041d29f06818193959959dfb5"},
      {10, "84890cecd87c858a105a76c01a7d480ab6dcf402114778e1d0241e763bdd4ba9f9fcc0d97ea76da67ee3d1808d61d511"},
      {11, "d27a35541328290d4764e10258d9cd274bf700fe139c95cd6cb852fbe568d13355de01c2dcd1f94801e2c92b5504513e"},
      {12, "90e26a987a119ea8ddcc7fbeb58e98c9c345f2f38c0b526815ffd66b5e88cf8f9edf5d30dd90436cce65b1a188441684"},
      {13, "15f3c1d0323c21b44db11737c9144ae780c8007c7185e4bbb81951b9b9e3adc108c0dcb4b4b5c9113a56d28f0b111f12"},
      {14, "631c350d37a6d655653a681fb75bd0ceea7ee45642292a3cce8866346f46accf0cf3d51e92c2156e1c0f54de93d4b9d8"},
      {15, "42aea49ca04a260e9649e23006aeeb347741fa86892a528bd2f7b9b97dc944638afd70465566fbd1e36524cde3154bc4"},
      {16, "9f490675030c6765de3a5625485a213781ed225adfb3223245c8dd09e476c31d93461e94c3fcfb8e302f192a59184b0e"},
      {17, "f224ecc455867bf4b70ac20e4bf61b330dc6806700b498e7ee605a65005de0ddba389ce8e12d9db84f2c1e8885383efe"},
      {18, "51251b6427cb6c4b3a31c567416dd27203950bf0cec23e96bfa4a2bce294f11a41750ff86c421fc3eaf8711519873a96"},
      {19, "7a6535acf37e4532077ad89da8763c39f5227e214643bb9f7aeb8d2d58962da2fbdfd08364a6709ddaea6d93a0e23342"},
      {20, "ee8bc09b81b56e56dd317b5019c34c2b324c400ca2e5308d1b108041569b9849b2a62b57f54d315648f84f7aad6e75d4"},
      {21, "78ad1bab3af90cd9b927acdce742c3cc747665bb700a596776203a1c7b1aec2e76045719598b8fff8758cd7fe3a8bf88"},
      {22, "b09deb7cb565e9dbab377faa3c485cc26746622c6080ad67e22be0c8a5e7ad7cf672ca2f731441b1c28f81c9e17996ec"},
      {23, "989ba836a85115750048e6bd853143f4a60397801506f6326e3308d0d3b54f36492333232ed91a667b630ab8425380cc"},
      {24, "88106ab906e61825fa92de168ad1c30eb7d60a6ace13b1915c90618eacd1faa29be4811bba1a93221dba680cb606e29e"},
      {25, "9a08ab983fc3af95123210de5a66551edec125ab63b004e1ad75351735347f9d95b009d6339623160cb81c3921730cbf"},
      {26, "23871e38cdb2786db5033cfbc6e0d68991bdfb4dfdf4d1dd4731755f886bb703d0c1b8b79550feaac6f114bc50a26dc9"},
      {27, "16872ca9ab8ea24fad6fdb192e447508b4abcb6dfcb0cc0c553f10f94eeb96f5f7e45ad221132f4b890df171e05f3bb5"},
      {28, "fe3b5fcec7e42206b213594c5af0d4bc5583dee853dde21a5559555f022585904866ad7dd74def25ec0f928bea4107da"},
      {29, "f61e384cc5cd9ea605a6b837ea150e0c169ad4f508947906351fc736b86ec4cd5779ff24f5d6934d194cd2901d6da265"},
      {30, "0c492aba8775b5df50b8b0ed13a2d381ce0d47aa573011a480c83bd6a0e3737e589166c6df1bc20b5c76fef13d9851cb"},
      {31, "257d063cb6a8fdb6b0ff983829b2d70d373100f324e16d596b8d5d116c21a4a45afcff70950c22481698ee54dd567cfb"},
      {32, "a571fa91a3a2fd176cafdfb39490b4b4294f416b9a6defb03417dad18e926c187220d52d1bf9f72938995272ed7b91f6"},
  };
  // Both series go into one map keyed by version, 15 + 15 = 30 entries, which works because their
  // numbers do not overlap.
  std::map<std::int64_t, std::string> actual;
  for (auto list : {baseline_migrations(), core_schema_migrations()}) {
    // Only the SQL text is hashed, so a changed description would not be noticed here.
    for (const Migration& m : list) actual[m.version] = checksum_hex(migration_checksum(m.sql));
  }
  // Comparing whole maps also fails on a version without a pin or a pin without a version, so a
  // new migration needs its line in the table above.
  EXPECT_EQ(actual, pinned);
}

// One stored row is damaged in each case; the run fails with the exact text
// and leaves the file as it was.
TEST_F(DbBaseline, DamagedRowsFailWithTheirTextAndChangeNothing) {
  // Index 4 is version 5, as the baseline has no gap before 8.
  const std::string v5_hex = checksum_hex(migration_checksum(baseline_migrations()[4].sql));
  // The core series starts at 18, so index 14 is version 18 + 14 = 32.
  const std::string v32_hex = checksum_hex(migration_checksum(core_schema_migrations()[14].sql));
  // 96 hex digits are 48 bytes: the length is right, so the run gets as far as comparing the
  // contents.
  const std::string other_hex(96, 'a');
  // In the messages "expected" is the checksum of the program's text and "got" the stored one. The
  // fourth case damages both the success flag and the length and expects the length error, which
  // fixes the order of the two checks.
  struct Case {
    std::string damage, text;
  } cases[] = {
      {"UPDATE tidewharf_schema_versions SET checksum = x'" + other_hex + "' WHERE version = 32",
       "checksum mismatch for version 32: expected " + v32_hex + ", got " + other_hex},
      {"UPDATE tidewharf_schema_versions SET checksum = zeroblob(32) WHERE version = 20",
       "checksum length for version 20 is 32, expected 48"},
      {"UPDATE _sql_plugin_migrations SET success = 0 WHERE version = 5",
       "dirty sql-plugin migration row at version 5 (create_templates_tables)"},
      {"UPDATE _sql_plugin_migrations SET success = 0, checksum = zeroblob(32) WHERE version = 5",
       "checksum length for version 5 is 32, expected 48"},
      {"UPDATE _sql_plugin_migrations SET checksum = x'" + other_hex + "' WHERE version = 5",
       "checksum mismatch for version 5: expected " + v5_hex + ", got " + other_hex},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one damage from hiding the next.
    testing::TempDir dir;
    const auto path = dir / "tidewharf.db";
    run_db_migrations(path);
    SQLite::Database db = open_database(path);
    db.exec(c.damage);
    // Taken after the damage, so the comparison shows that the failed run neither repaired nor
    // changed the spoiled row.
    const std::string before = bookkeeping_dump(db);
    EXPECT_EQ(run_error(path), c.text);
    EXPECT_EQ(bookkeeping_dump(db), before) << c.text;
  }
}

TEST_F(DbBaseline, FailingMigrationRollsTheSeriesBackWhole) {
  // A table of version 19 exists while its row is missing: the plain CREATE
  // TABLE of 19 fails after 18 ran, and 18 is undone with it.
  run_db_migrations(path_);
  SQLite::Database db = open_database(path_);
  // The columns dropped are those version 18 adds, so that 18 can run again. The tables of 19
  // stay, which is what makes 19 fail.
  db.exec("DELETE FROM tidewharf_schema_versions WHERE version >= 18; "
          "ALTER TABLE alert_rules DROP COLUMN fire_count; ALTER TABLE alert_rules DROP COLUMN last_fired_at; "
          "ALTER TABLE alert_rules DROP COLUMN last_evaluated_at;");
  EXPECT_EQ(run_error(path_), "table template_sources already exists");
  // Zero rows means that the record of 18 was undone, and the next check shows the same for its
  // column.
  EXPECT_EQ(count(db, "SELECT count(*) FROM tidewharf_schema_versions"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM pragma_table_info('alert_rules') WHERE name = 'fire_count'"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM _sql_plugin_migrations"), 15);  // the first series stays committed
}

TEST_F(DbBaseline, MismatchAtTheEndUndoesTheVersionsAppliedBeforeIt) {
  // The schema stands at 29 with a foreign row for 32: 30 and 31 run, then
  // the mismatch at 32 undoes them.
  run_db_migrations(path_);
  SQLite::Database db = open_database(path_);
  // Takes back what 30 and 31 made so that both can be applied again. The zero checksum for 32 has
  // the proper 48 bytes, so the contents are what fails and not the length.
  db.exec("DROP TABLE fleet_host_projection; ALTER TABLE ssh_connections DROP COLUMN observed; "
          "DELETE FROM tidewharf_schema_versions WHERE version IN (30, 31); "
          "UPDATE tidewharf_schema_versions SET checksum = zeroblob(48) WHERE version = 32;");
  EXPECT_EQ(run_error(path_), "checksum mismatch for version 32: expected " +
                                  checksum_hex(migration_checksum(core_schema_migrations()[14].sql)) + ", got " +
                                  std::string(96, '0'));
  EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'fleet_host_projection'"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM pragma_table_info('ssh_connections') WHERE name = 'observed'"), 0);
  // The inner query sorts the versions before group_concat joins them. 30 and 31 are missing
  // again, and the damaged row of 32 is still there.
  EXPECT_EQ(db.execAndGet("SELECT group_concat(version) FROM (SELECT version FROM tidewharf_schema_versions "
                          "WHERE version >= 28 ORDER BY version)")
                .getString(),
            "28,29,32");
}

TEST_F(DbBaseline, NewerVersionsAreWarnedAboutAndLeftAlone) {
  run_db_migrations(path_);
  {
    SQLite::Database db = open_database(path_);
    // The one-byte checksum x'00' would fail the length check if it were made for these rows, so a
    // successful run shows that unknown versions are not checked.
    db.exec("INSERT INTO tidewharf_schema_versions VALUES (33, 'future', '2030-01-01T00:00:00+00:00', x'00'); "
            "INSERT INTO tidewharf_schema_versions VALUES (34, 'future2', '2030-01-01T00:00:00+00:00', x'00');");
  }
  std::ostringstream log;
  auto logger = platform::module_logger("tidewharf_core::db::baseline");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  // The extra sink writes into the local stream, so it must be taken off again before the stream
  // goes out of scope.
  logger->sinks().push_back(sink);
  run_db_migrations(path_);
  logger->sinks().pop_back();
  // Searches for the message within the output, since the sink puts its own prefix before it.
  EXPECT_NE(log.str().find("binary is older than tidewharf_schema_versions; newer schema columns/tables will be "
                           "invisible to this process. Update the binary if you need them. versions=[33, 34]"),
            std::string::npos)
      << log.str();
  SQLite::Database db = open_database(path_);
  EXPECT_EQ(count(db, "SELECT count(*) FROM tidewharf_schema_versions WHERE version > 32 AND length(checksum) = 1"), 2);
}

TEST_F(DbBaseline, FolderThatCannotBeCreatedIsADataDirError) {
  // A regular file stands where a folder is needed, so creating "sub" below it fails whatever the
  // user's rights. The temporary stream closes at the end of the statement.
  std::ofstream(dir_ / "file") << "x";
  try {
    run_db_migrations(dir_ / "file" / "sub" / "tidewharf.db");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.kind(), DbError::Kind::DataDir);
    EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
  }
}

// Takes about 5 s: another connection holds the write lock for the whole
// busy timeout.
TEST_F(DbBaseline, WriteLockHeldThroughoutGivesTheBusyError) {
  // The file is already up to date, so the later failure shows that a run takes the write lock
  // even when it has nothing to apply.
  run_db_migrations(path_);
  SQLite::Database holder = open_database(path_);
  // IMMEDIATE takes the write lock at once and not at the first write, so the holder needs to
  // change nothing.
  holder.exec("BEGIN IMMEDIATE");
  try {
    run_db_migrations(path_);
    FAIL() << "reconciled under another writer";
  } catch (const DbError& e) {
    // ASSERT and not EXPECT, because the next line dereferences the SQLite error, which belongs to
    // this kind.
    ASSERT_EQ(e.kind(), DbError::Kind::Sqlite);
    EXPECT_EQ(e.sqlite_error()->code, SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
  holder.exec("ROLLBACK");
}

TEST_F(DbBaseline, TwoProcessesAtOnceBothSucceedWithOneSetOfRows) {
  // The pipe is the starting signal: a read blocks while a write end is open anywhere. Each child
  // therefore closes its own copy, or it would wait for itself.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    // The children are forked before this test opens a database, as SQLite connections must not be
    // carried across a fork.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status, since a test failure noted in its memory would
    // not reach the parent. It leaves with _exit, so the fixture's destructors and the rest of the
    // test program do not run a second time.
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // Both start when the parent closes the pipe.
      while (::read(go[0], &c, 1) > 0) {
      }
      int status = 0;
      try {
        run_db_migrations(path_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child reconcile failed: %s\n", e.what());
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  // Both children are waited for before the database is opened, so the counts describe the
  // finished state.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SQLite::Database db = open_database(path_);
  EXPECT_EQ(count(db, "SELECT count(*) FROM _sql_plugin_migrations"), 15);
  EXPECT_EQ(count(db, "SELECT count(*) FROM tidewharf_schema_versions"), 15);
  // One task comes from version 14 and two from 15; the two alert rules are the presets of 16.
  // Higher counts would mean that seeds were inserted twice.
  EXPECT_EQ(count(db, "SELECT count(*) FROM tasks"), 3);
  EXPECT_EQ(count(db, "SELECT count(*) FROM alert_rules"), 2);
}

}  // namespace
}  // namespace tidewharf::core::db
