/*
 * Runs the fleet catalogue and the snapshot projection against a migrated database file in a
 * temporary directory, fresh for each test. The first three tests save hosts with add_host and
 * read them back as trust records, through the observed switch and as sampler targets. The last
 * two write and scan projection rows, one of them inserted by raw SQL to hold values that the
 * writer does not produce.
 */
#include "core/fleet/catalog.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/fleet/projection.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::fleet {
namespace {

class FleetDb : public ::testing::Test {
 protected:
  // The comma operator finishes the migrations before the connection that db_ keeps is opened.
  // dir_ is declared before db_, so the directory exists by then and outlives the connection.
  FleetDb() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  // A saved host row as the host store writes it; `pinned` sets both key columns.
  void add_host(const std::string& id, const std::string& label, const std::string& type, bool pinned,
                bool credential, bool observed = true) {
    SQLite::Statement q(db_,
                        "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, "
                        "connection_type, host_key_algorithm, host_key_fingerprint, observed) VALUES (?1, 'i', ?2, "
                        "'u', 'fe80::1', 2375, 'password', ?3, ?4, ?5, ?6)");
    q.bind(1, id);
    q.bind(2, label);
    q.bind(3, type);
    // Parameters 4 and 5 are otherwise left unbound, which SQLite treats as NULL, so an unpinned
    // host has neither key column.
    if (pinned) {
      q.bind(4, "ssh-ed25519");
      q.bind(5, "SHA256:abc");
    }
    q.bind(6, observed ? 1 : 0);
    q.exec();
    if (credential) host_resolver::DbHostCredentialStore(db_).replace_host_credential(id, "c2VjcmV0");
  }

  testing::TempDir dir_;
  SQLite::Database db_;
};

TEST_F(FleetDb, CatalogListsEveryHostWithItsTrust) {
  using T = HostKeyTrust;
  // An empty table still yields the local engine.
  EXPECT_EQ(query_fleet_host_catalog(db_),
            (std::vector<FleetCatalogRow>{{"LOCALHOST", "Localhost", true, false, false, false}}));
  // Hosts a and b share a label and go in reversed, so finding a before b shows the id breaking
  // the tie. Host a lacks a credential and d lacks a key, and either gap alone must give Missing.
  add_host("b", "same", "ssh", true, true);
  add_host("a", "same", "ssh", true, false);
  add_host("c", "alpha", "tcp", false, false, false);
  add_host("d", "zulu", "ssh", false, true);
  std::vector<ipc::FleetHost> hosts;
  for (const auto& row : query_fleet_host_catalog(db_)) hosts.push_back(fleet_host_from_row(row));
  EXPECT_EQ(hosts, (std::vector<ipc::FleetHost>{{"LOCALHOST", "Localhost", true, std::nullopt},
                                                {"c", "alpha", false, std::nullopt},
                                                {"a", "same", true, T::Missing},
                                                {"b", "same", true, T::Pinned},
                                                {"d", "zulu", true, T::Missing}}));
}

TEST_F(FleetDb, ObservedSwitch) {
  add_host("h", "h", "ssh", true, true);
  // Gives the error text, or an empty string on success, when it also checks that the returned
  // flag is the requested one.
  auto error_of = [&](const std::string& id, bool observed) -> std::string {
    try {
      EXPECT_EQ(set_host_observed(db_, id, observed), observed);
      return "";
    } catch (const FleetCatalogError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(error_of("LOCALHOST", false), "LOCALHOST is always observed and cannot be switched off");
  EXPECT_EQ(error_of("LOCALHOST", true), "");
  EXPECT_EQ(error_of("nope", true), "host nope not found");
  EXPECT_EQ(error_of("h", false), "");
  EXPECT_EQ(error_of("h", false), "");  // the value it already has
  // Index 1 is host h, because the local engine takes index 0.
  EXPECT_FALSE(query_fleet_host_catalog(db_)[1].observed);
}

TEST_F(FleetDb, SampleCatalogKeepsReachableObservedHosts) {
  add_host("ssh-ok", "a", "ssh", true, true);
  add_host("ssh-unpinned", "b", "ssh", false, true);
  add_host("ssh-nocred", "c", "ssh", true, false);
  add_host("tcp", "d", "tcp", false, false);
  add_host("off", "e", "tcp", false, false, false);
  host_resolver::DbHostCredentialStore store(db_);
  const auto hosts = list_host_catalog(dir_.path(), db_, store);
  // Three are left of the five saved hosts and the local engine: the local one, ssh-ok and tcp.
  // The others lack a pinned key, lack a credential or are not observed.
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<host_resolver::LocalTarget>(hosts[0]));
  const auto& remote = std::get<host_resolver::RemoteTarget>(hosts[1]);
  EXPECT_EQ(remote.id, "ssh-ok");
  EXPECT_EQ(remote.row.credential, "c2VjcmV0");
  // The fixture's IPv6 address must come out in brackets, so that its colons cannot be confused
  // with the one before the port.
  EXPECT_EQ(std::get<host_resolver::TcpTarget>(hosts[2]).address, "[fe80::1]:2375");

  // With CHECK constraints ignored, the update can store a word that the schema might refuse. One
  // such word on a reachable host must fail the whole list.
  db_.exec("PRAGMA ignore_check_constraints = ON");
  db_.exec("UPDATE ssh_connections SET runtime_preference = 'Docker' WHERE id = 'ssh-ok'");
  try {
    list_host_catalog(dir_.path(), db_, store);
    ADD_FAILURE();
  } catch (const host_resolver::HostResolveError& e) {
    EXPECT_STREQ(e.what(), "db: invalid remote runtime_preference 'Docker'");
  }
}

// The seconds decide which snapshot is newer and the running count tells two snapshots of the same
// host apart. The quarter second shows that fractions survive storage, and one resource figure is
// absent to cover NULL.
HostSnapshot snapshot_at(const std::string& host, int seconds, std::uint32_t running) {
  HostSnapshot s;
  s.host_id = HostId{host};
  s.engine_kind = EngineKind::Podman;
  s.sampled_at = UtcTime(std::chrono::seconds(1'700'000'000 + seconds)) + std::chrono::milliseconds(250);
  s.containers = {running, running + 2, 1};
  s.images = 7;
  s.resources = {12.5, 1000, 4000, 99, std::nullopt};
  return s;
}

TEST_F(FleetDb, ProjectionKeepsTheNewestSnapshot) {
  EXPECT_TRUE(scan_fleet_projection(db_).empty());
  const HostSnapshot first = snapshot_at("h", 10, 3);
  EXPECT_TRUE(write_fleet_projection_row(db_, first));
  // The base 1,700,000,000 is 22:13:20 UTC, so ten seconds and 250 ms more give 22:13:30.250.
  EXPECT_EQ(db_.execAndGet("SELECT sampled_at FROM fleet_host_projection").getString(),
            "2023-11-14T22:13:30.250+00:00");
  EXPECT_FALSE(write_fleet_projection_row(db_, snapshot_at("h", 10, 9)));  // as new: unchanged
  EXPECT_FALSE(write_fleet_projection_row(db_, snapshot_at("h", 5, 9)));   // older
  // The count is still the 3 of the first write, not the 9 of the two refused ones.
  EXPECT_EQ(scan_fleet_projection(db_), std::vector<CachedHostSnapshot>{{first}});

  // A newer one replaces every column, absent figures staying absent.
  HostSnapshot bare = snapshot_at("h", 20, 1);
  bare.engine_kind = EngineKind::Docker;
  bare.images.reset();
  bare.resources = {};
  EXPECT_TRUE(write_fleet_projection_row(db_, bare));
  EXPECT_EQ(scan_fleet_projection(db_), std::vector<CachedHostSnapshot>{{bare}});
}

TEST_F(FleetDb, ProjectionReadsStoredRowsDefensively) {
  // A host deleted since keeps its row; an unknown engine word and damaged
  // numbers read back tamed.
  db_.exec(
      "INSERT INTO fleet_host_projection VALUES ('gone', 1, 'containerd', '2024-01-02 03:04:05+02:00', -1, "
      "4294967296, 2, NULL, -5, NULL, NULL, NULL, NULL)");
  const auto rows = scan_fleet_projection(db_);
  ASSERT_EQ(rows.size(), 1u);
  const HostSnapshot& s = rows[0].snapshot;
  EXPECT_EQ(s.host_id.value, "gone");
  EXPECT_EQ(s.engine_kind, EngineKind::Unknown);
  // 03:04:05 at offset +02:00 is 01:04:05 in UTC.
  EXPECT_EQ(s.sampled_at, UtcTime(std::chrono::sys_days(std::chrono::year(2024) / 1 / 2) + std::chrono::hours(1) +
                                  std::chrono::minutes(4) + std::chrono::seconds(5)));
  // Both -1 and 4294967296, one more than 32 bits hold, read as 0, while the valid 2 is kept.
  EXPECT_EQ(s.containers, (ContainerCounts{0, 0, 2}));
  // A negative byte figure becomes a present 0, unlike the NULL columns checked next, which stay
  // absent.
  EXPECT_EQ(s.resources.mem_used_bytes, 0u);
  EXPECT_EQ(s.resources.cpu_percent, std::nullopt);
  EXPECT_EQ(s.images, std::nullopt);

  // A time that cannot be parsed has no fallback value, so it fails the scan.
  db_.exec("UPDATE fleet_host_projection SET sampled_at = 'yesterday'");
  try {
    scan_fleet_projection(db_);
    ADD_FAILURE();
  } catch (const ProjectionError& e) {
    // Only the start is compared, since the rest is the time parser's own message.
    EXPECT_TRUE(std::string(e.what()).starts_with("failed to parse persisted projection value: sampled_at yesterday: "))
        << e.what();
  }
}

}  // namespace
}  // namespace tidewharf::core::fleet
