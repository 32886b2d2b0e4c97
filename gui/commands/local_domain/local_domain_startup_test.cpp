/*
 * Tests the start-up migration of legacy rows against a scripted Docker engine and a real
 * database. Each test inserts rows, runs the start-up or the list command, and then reads the row
 * states back from the table and the registry. SQLite triggers are used to make one update fail
 * and to count the writes. Which container a row names decides its outcome, so the engine's routes
 * and the inserted rows have to be read together.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "gui/commands/local_domain/local_domain.hpp"
#include "gui/commands/local_domain/local_domain_test_support.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using lifecycle::test_support::CapturedLog;
using Json = nlohmann::json;
using test_support::LocalDomainHarness;

const char* const kLdDockerVersion =
    R"({"Platform":{"Name":"Docker Engine - Community"},"Version":"24.0.7","ApiVersion":"1.41",)"
    R"("MinAPIVersion":"1.12","Components":[{"Name":"Engine","Version":"24.0.7"}]})";

// Builds just the part of an inspection these tests rely on: whether the container runs and which
// host ports it publishes.
Json ld_running_with(Json ports, bool running = true) {
  return {{"State", {{"Running", running}}}, {"NetworkSettings", {{"Ports", std::move(ports)}}}};
}

testing::ScriptedEngine::Reply ld_inspect_reply(const Json& document) { return {200, document.dump()}; }

// A Docker engine stand-in that answers the version and the inspections of
// the containers the rows name.
std::map<std::string, testing::ScriptedEngine::Reply> ld_docker_routes() {
  // Each container stands for one case. "web" publishes port 80 on 8080 twice, for IPv4 and IPv6,
  // which must still count as one service. "shared" publishes two container ports on 9000, so the
  // host port alone cannot tell them apart. "elsewhere" would match the rows of other hosts if
  // they were inspected. A container with no route here, such as "gone", is one the engine cannot
  // show.
  return {
      {"GET /_ping", {200, "OK"}},
      {"GET /version", {200, kLdDockerVersion}},
      {"GET /containers/web/json",
       ld_inspect_reply(ld_running_with({{"80/tcp", {{{"HostIp", "0.0.0.0"}, {"HostPort", "8080"}},
                                               {{"HostIp", "::"}, {"HostPort", "8080"}}}}}))},
      {"GET /containers/stopped/json",
       ld_inspect_reply(ld_running_with({{"80/tcp", {{{"HostIp", "0.0.0.0"}, {"HostPort", "8081"}}}}}, false))},
      {"GET /containers/shared/json",
       ld_inspect_reply(ld_running_with({{"80/tcp", {{{"HostIp", "0.0.0.0"}, {"HostPort", "9000"}}}},
                                   {"81/tcp", {{{"HostIp", "0.0.0.0"}, {"HostPort", "9000"}}}}}))},
      {"GET /containers/elsewhere/json",
       ld_inspect_reply(ld_running_with({{"80/tcp", {{{"HostIp", "0.0.0.0"}, {"HostPort", "8082"}}}}}))},
  };
}

void ld_insert_legacy(SQLite::Database db, const std::string& id, const std::string& host, const std::string& container,
                   int target_port) {
  // Leaves out the container port, the protocol and the target state, so the row gets the column
  // defaults and reads as legacy_pending.
  SQLite::Statement insert(db, "INSERT INTO local_domains (id, host_id, container_name, domain, target_port, "
                               "created_at) VALUES (?, ?, ?, ?, ?, '2024-01-01T00:00:00+00:00')");
  insert.bind(1, id);
  insert.bind(2, host);
  insert.bind(3, container);
  insert.bind(4, id + ".tidewharf.localhost");
  insert.bind(5, target_port);
  insert.exec();
}

// "state port protocol" of each row, by id.
std::map<std::string, std::string> ld_targets(LocalDomainHarness& h) {
  std::map<std::string, std::string> out;
  SQLite::Database db = h.db();
  // Null columns are replaced by 0 and "-", so a row without a known service reads, for example,
  // "needs_reselection 0 -".
  SQLite::Statement q(db, "SELECT id, target_state, coalesce(container_port, 0), coalesce(protocol, '-') "
                          "FROM local_domains");
  while (q.executeStep()) {
    out[q.getColumn(0).getString()] = q.getColumn(1).getString() + " " + std::to_string(q.getColumn(2).getInt()) +
                                      " " + q.getColumn(3).getString();
  }
  return out;
}

int ld_inspections(testing::ScriptedEngine& engine) {
  int n = 0;
  // The comparison adds 1 for a container request and 0 for others, so the ping and version
  // requests are not counted.
  for (const auto& r : engine.requests()) n += r.find("/containers/") != std::string::npos;
  return n;
}

void ld_startup(LocalDomainHarness& h) { h.runtime.run(local_domains_startup(h.runtime.ctx.app, h.runtime.ctx.state)); }

// With neither a legacy nor a ready row the migration returns before it resolves an engine, so not
// even a ping is sent.
TEST(LocalDomainsStartup, AnEmptyTableContactsNoEngine) {
  testing::ScriptedEngine engine(ld_docker_routes());
  LocalDomainHarness h;
  h.use_socket(engine.socket_path());
  ld_startup(h);
  EXPECT_EQ(engine.requests(), std::vector<std::string>{});
  EXPECT_FALSE(h.runtime.run(h.runtime.ctx.state.local_domain_registry->has_records()));
  EXPECT_FALSE(h.has_target_source());
}

// Seven rows, of which one can be matched. The others fail for one reason each: a saved host, a
// lower-case host name, a removed container, a stopped one, an ambiguous host port, and a host
// port that "web" does not publish.
TEST(LocalDomainsStartup, LegacyRowsBecomeReadyOrNeedReselection) {
  testing::ScriptedEngine engine(ld_docker_routes());
  LocalDomainHarness h;
  h.use_socket(engine.socket_path());
  ld_insert_legacy(h.db(), "ready", "LOCALHOST", "web", 8080);
  ld_insert_legacy(h.db(), "saved", "t1", "elsewhere", 8082);
  ld_insert_legacy(h.db(), "lower", "localhost", "elsewhere", 8082);
  ld_insert_legacy(h.db(), "removed", "LOCALHOST", "gone", 8080);
  ld_insert_legacy(h.db(), "stopped", "LOCALHOST", "stopped", 8081);
  ld_insert_legacy(h.db(), "shared", "LOCALHOST", "shared", 9000);
  ld_insert_legacy(h.db(), "unpublished", "LOCALHOST", "web", 7070);
  ld_startup(h);
  const std::map<std::string, std::string> expected = {
      {"ready", "ready 80 tcp"},
      {"saved", "needs_reselection 0 -"},
      {"lower", "needs_reselection 0 -"},
      {"removed", "needs_reselection 0 -"},
      {"stopped", "needs_reselection 0 -"},
      {"shared", "needs_reselection 0 -"},
      {"unpublished", "needs_reselection 0 -"},
  };
  EXPECT_EQ(ld_targets(h), expected);
  // Seven rows less "saved" and "lower" makes five. The removed container counts too, because the
  // request is sent even though it fails.
  EXPECT_EQ(ld_inspections(engine), 5) << "the rows of other hosts are not looked at";
  EXPECT_TRUE(h.has_target_source());
  EXPECT_TRUE(h.runtime.run(h.runtime.ctx.state.local_domain_registry->has_ready_records()));
  const Json listed = h.resolved("list_local_domains");
  ASSERT_EQ(listed.size(), 7u);
  // A row to be chosen again is listed without any port or protocol, and its state is spelled in
  // camel case, unlike in the table.
  EXPECT_EQ(listed[1], Json::parse(R"({"id":"saved","hostId":"t1","containerName":"elsewhere",
      "domain":"saved.tidewharf.localhost","targetState":"needsReselection","createdAt":"2024-01-01T00:00:00+00:00"})"));
}

// An engine that does not answer must not cost the user the rows: they stay legacy_pending for a
// later run, and the registry is loaded all the same.
TEST(LocalDomainsStartup, WithoutAnEngineTheRowsWaitAndTheRegistryIsFilled) {
  LocalDomainHarness h;
  h.use_socket((h.data.path() / "no-engine.sock").string());
  ld_insert_legacy(h.db(), "l1", "LOCALHOST", "web", 8080);
  CapturedLog log({"tidewharf_lib::commands::local_domain"});
  ld_startup(h);
  // An assertion that stops the test, since the next check reads the first line.
  ASSERT_EQ(log.lines().size(), 1u);
  // Searching from position 0 only tests for a prefix; the reason that follows it is left open.
  EXPECT_EQ(log.lines()[0].rfind("warning|tidewharf_lib::commands::local_domain|local domains: local Docker resolver "
                                 "unavailable: ", 0), 0u) << log.lines()[0];
  EXPECT_EQ(ld_targets(h), (std::map<std::string, std::string>{{"l1", "legacy_pending 0 -"}}));
  EXPECT_TRUE(h.runtime.run(h.runtime.ctx.state.local_domain_registry->has_records()));
  EXPECT_FALSE(h.has_target_source());
}

// Goes through the list command because the start-up would catch this error and merely log it.
TEST(LocalDomainsStartup, AFailingUpdateStopsTheRunAndTheListCommandReportsIt) {
  testing::ScriptedEngine engine(ld_docker_routes());
  LocalDomainHarness h;
  h.use_socket(engine.socket_path());
  for (const char* id : {"r1", "r2", "r3", "r4", "r5"}) ld_insert_legacy(h.db(), id, "LOCALHOST", "web", 8080);
  // Aborts the update of the third row only, so the run breaks off with two rows written and two
  // not yet tried.
  h.db().exec("CREATE TRIGGER fail_third BEFORE UPDATE ON local_domains WHEN OLD.id = 'r3' "
              "BEGIN SELECT RAISE(ABORT, 'the third row is locked'); END");
  const Json error = h.refused("list_local_domains");
  EXPECT_EQ(error["type"], "Other");
  EXPECT_EQ(error.value("message", "").rfind("migrate legacy local domain: ", 0), 0u) << error;
  // The rows written before the failure keep their new state: the migration is not one
  // transaction.
  EXPECT_EQ(ld_targets(h), (std::map<std::string, std::string>{{"r1", "ready 80 tcp"},
                                                            {"r2", "ready 80 tcp"},
                                                            {"r3", "legacy_pending 0 -"},
                                                            {"r4", "legacy_pending 0 -"},
                                                            {"r5", "legacy_pending 0 -"}}));
  EXPECT_FALSE(h.runtime.run(h.runtime.ctx.state.local_domain_registry->has_records()))
      << "the failed run did not refresh the registry";
}

// Runs the migration from two threads at once. Both may find the same legacy rows, and each row
// must still be updated only once.
TEST(LocalDomainsStartup, AListDuringTheStartUpMigratesToo) {
  testing::ScriptedEngine engine(ld_docker_routes());
  LocalDomainHarness h;
  h.use_socket(engine.socket_path());
  for (const char* id : {"a", "b", "c"}) ld_insert_legacy(h.db(), id, "LOCALHOST", "web", 8080);
  h.db().exec("CREATE TABLE writes (id TEXT)");
  // Adds an entry for each updated row. If both runs wrote all three rows, the table would hold
  // six entries.
  h.db().exec("CREATE TRIGGER count_writes AFTER UPDATE ON local_domains BEGIN INSERT INTO writes VALUES (NEW.id); END");
  auto listing = std::async(std::launch::async, [&] { return h.resolved("list_local_domains"); });
  ld_startup(h);
  // Waits for the other thread, so both runs are over before the rows and the writes are checked.
  EXPECT_EQ(listing.get().size(), 3u);
  EXPECT_EQ(ld_targets(h), (std::map<std::string, std::string>{
                            {"a", "ready 80 tcp"}, {"b", "ready 80 tcp"}, {"c", "ready 80 tcp"}}));
  EXPECT_EQ(h.db().execAndGet("SELECT count(*) FROM writes").getInt(), 3) << "each row written once";
}

}  // namespace
}  // namespace tidewharf::gui::commands
