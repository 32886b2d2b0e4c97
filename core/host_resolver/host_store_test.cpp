/*
 * Exercises the saved-host lookup and the credential store against a real SQLite file in a
 * temporary folder. The fixture migrates the database and keeps one connection open; tests fill it
 * with raw inserts, then look hosts up through load, or through failure, which turns a thrown
 * HostResolveError into its text. The credential tests hand the same connection to
 * DbHostCredentialStore and inspect the stored rows directly. Several tests drop tables or add a
 * trigger, so the exact error texts of a broken store are pinned as well.
 */
#include "core/host_resolver/host_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "platform/secret_box.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// A migrated database with a few saved hosts.
class HostStore : public ::testing::Test {
 protected:
  // The comma operator finishes the migrations before open_database runs, so the connection finds
  // the schema in place.
  HostStore() : db_((run_migrations(dir_), db::open_database(dir_ / "tidewharf.db"))) {
    // Stored texts the constraints would refuse, as an older or damaged
    // database may hold them.
    db_.exec("PRAGMA ignore_check_constraints = ON");
  }

  // Runs from the initialiser of db_, before that member exists, hence static with the folder
  // passed in.
  static void run_migrations(const testing::TempDir& dir) { db::run_db_migrations(dir / "tidewharf.db"); }

  void add_host(const std::string& id, const std::string& type, const std::string& address, std::int64_t port,
                const std::string& preference = "auto") {
    // ?1 is bound once and used twice, so host "ssh1" gets the label "ssh1 label". Columns not
    // named here take the schema's defaults.
    SQLite::Statement q(db_,
                        "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, "
                        "connection_type, runtime_preference) VALUES (?1, 'i', ?1 || ' label', 'admin', ?2, ?3, "
                        "'password', ?4, ?5)");
    q.bind(1, id);
    q.bind(2, address);
    q.bind(3, port);
    q.bind(4, type);
    q.bind(5, preference);
    q.exec();
  }

  void add_credential(const std::string& row_id, const std::string& host_id, const std::string& credential) {
    // Writes the text as given, past the store and its sealing, so a test can plant a plain
    // credential under a row id of its choice.
    SQLite::Statement q(db_, "INSERT INTO ssh_credentials (id, connection_id, credential) VALUES (?1, ?2, ?3)");
    q.bind(1, row_id);
    q.bind(2, host_id);
    q.bind(3, credential);
    q.exec();
  }

  std::string credentials_of(const std::string& host_id) {
    // The rows are sorted in the subquery so that they are joined by id, as in "a=first b=second".
    // Without rows group_concat gives NULL, which coalesce turns into "".
    SQLite::Statement q(db_,
                        "SELECT coalesce(group_concat(id || '=' || credential, ' '), '') FROM "
                        "(SELECT * FROM ssh_credentials WHERE connection_id = ?1 ORDER BY id)");
    q.bind(1, host_id);
    q.executeStep();
    return q.getColumn(0).getString();
  }

  // The local engine is configured by persist.json in the data folder and saved hosts by the
  // database, so the lookup needs both.
  HostTarget load(const std::string& id) { return load_host_connection_from_db(dir_.path(), db_, id); }

  // The lookup's Db text, or "" when it succeeded.
  std::string failure(const std::string& id) {
    try {
      load(id);
      return "";
    } catch (const HostResolveError& e) {
      // A wrong kind is reported without leaving the handler, so the caller still gets the text to
      // compare.
      EXPECT_EQ(e.kind(), HostResolveError::Kind::Db) << id;
      return *e.text();
    }
  }

  // Must stay declared before db_: members are built in this order and the database path comes
  // from the folder. In reverse, the connection closes before the folder object is destroyed.
  testing::TempDir dir_;
  SQLite::Database db_;
};

TEST_F(HostStore, LocalhostNeedsNoDatabase) {
  // The temporary stream closes at the end of the statement, so the file is complete before load
  // reads it.
  std::ofstream(dir_ / "persist.json") << R"({"persist":{"localConnectionType":"tcp","tcpAddress":"h:1"}})";
  // With both tables gone a query for saved hosts would throw, so a lookup that succeeds shows
  // that it needs neither.
  db_.exec("DROP TABLE ssh_credentials; DROP TABLE ssh_connections");
  const auto target = load("LOCALHOST");
  const auto& local = std::get<LocalTarget>(target);
  EXPECT_EQ(local.id, "LOCALHOST");
  EXPECT_EQ(local.label, "Localhost");
  EXPECT_EQ(local.settings.local_connection_type, LocalConnectionType::Tcp);
  EXPECT_EQ(local.settings.tcp_address, "h:1");
  // Only the exact id is the local engine: "localhost" is a saved-host id.
  EXPECT_EQ(failure("localhost"), "load host connection localhost: no such table: ssh_connections");
}

TEST_F(HostStore, TcpHostsGetTheirAddressWithPort) {
  struct Case {
    std::string address;
    std::int64_t port;
    std::string expected;
  };
  // The address is plain text and is not parsed: one holding a colon gets brackets unless it has
  // them already, even when the colon belongs to a port or a scheme. The stored port is cut to 16
  // bits, so 65537 becomes 65537 - 65536 = 1, whereas an SSH host with that port is refused.
  const std::vector<Case> cases = {
      {"10.0.0.5", 2375, "10.0.0.5:2375"},
      {"fe80::1", 2375, "[fe80::1]:2375"},
      {"[fe80::1]", 2375, "[fe80::1]:2375"},
      {"engine.lan:80", 2375, "[engine.lan:80]:2375"},
      {"tcp://engine.lan", 2375, "[tcp://engine.lan]:2375"},
      {"10.0.0.5", 65537, "10.0.0.5:1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The cases share one database, so each row gets its own id: "tcp0", "tcp1" and so on.
    const std::string id = "tcp" + std::to_string(n++);
    add_host(id, "tcp", c.address, c.port);
    const auto target = load(id);  // no credential needed
    const auto& tcp = std::get<TcpTarget>(target);
    EXPECT_EQ(tcp.address, c.expected) << c.address;
    EXPECT_EQ(tcp.label, id + " label");
  }
  // A tcp scheme becomes http for the client, while an https endpoint stays as it is.
  EXPECT_EQ(resolve_tcp_host_endpoint("h", "tcp://10.0.0.5:2375"), DockerClient::tcp("h", "http://10.0.0.5:2375"));
  EXPECT_EQ(resolve_tcp_host_endpoint("h", "https://e:2376"), DockerClient::tcp("h", "https://e:2376"));
}

TEST_F(HostStore, SshHostsNeedARowAndACredential) {
  // "podman" differs from the helper's default "auto", so the preference checked below must have
  // come from the row.
  add_host("ssh1", "ssh", "10.0.0.9", 2222, "podman");
  add_credential("c1", "ssh1", "c2VjcmV0");
  const auto target = load("ssh1");
  const auto& remote = std::get<RemoteTarget>(target);
  EXPECT_EQ(remote.label, "ssh1 label");
  EXPECT_EQ(remote.row.username, "admin");
  EXPECT_EQ(remote.row.address, "10.0.0.9");
  EXPECT_EQ(remote.row.port, 2222);
  EXPECT_EQ(remote.row.auth_type, "password");
  // The credential is handed on still encoded; build_remote_client_config does the base64 decoding
  // later.
  EXPECT_EQ(remote.row.credential, "c2VjcmV0");
  // The insert names no socket path, so this is the default of a saved host.
  EXPECT_EQ(remote.row.socket_path, "/var/run/docker.sock");
  EXPECT_EQ(remote.row.runtime_preference, ipc::RuntimePreference::Podman);
  // The pair needs both halves: a row with neither, or with the algorithm alone, gives none.
  EXPECT_EQ(host_key_pair_of(remote.row), std::nullopt);
  RemoteHostRow pinned = remote.row;
  pinned.host_key_algorithm = "ssh-ed25519";
  EXPECT_EQ(host_key_pair_of(pinned), std::nullopt);
  pinned.host_key_fingerprint = "SHA256:abc";
  EXPECT_EQ(host_key_pair_of(pinned), (std::pair<std::string, std::string>{"ssh-ed25519", "SHA256:abc"}));

  // This host has a row but no credential, and is reported with the same words as a host that has
  // no row.
  add_host("nocred", "ssh", "h", 22);
  add_host("bigport", "ssh", "h", 65537);
  // With a credential in place, the port is the one thing left that can make this lookup fail.
  add_credential("c2", "bigport", "eA==");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nohost", "remote host nohost not found or missing credentials"},
      {"nocred", "remote host nocred not found or missing credentials"},
      {"bigport", "load remote host bigport: integer 65537 is out of range for column port"},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(failure(id), text) << id;
}

TEST_F(HostStore, RuntimePreferenceTextsAreExact) {
  // The fixture turned the check constraints off, so these texts can be stored. Reading neither
  // trims nor folds case, and an empty text does not stand for "auto".
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Docker", "invalid remote runtime_preference 'Docker'"},
      {" docker", "invalid remote runtime_preference ' docker'"},
      {"", "invalid remote runtime_preference ''"},
  };
  int n = 0;
  for (const auto& [preference, text] : bad) {
    const std::string id = "pref" + std::to_string(n++);
    add_host(id, "ssh", "h", 22, preference);
    // Without a credential the host would count as not found, as "nocred" does above, and its
    // preference would not be what is tested.
    add_credential("c" + id, id, "eA==");
    EXPECT_EQ(failure(id), text);
  }
  // An absent value means Auto, unlike the empty text refused above.
  EXPECT_EQ(parse_runtime_preference(std::nullopt), ipc::RuntimePreference::Auto);
  EXPECT_EQ(parse_runtime_preference("docker"), ipc::RuntimePreference::Docker);
}

TEST_F(HostStore, LabelFallsBackToTheId) {
  add_host("h1", "ssh", "h", 22);
  EXPECT_EQ(query_host_label(db_, "h1"), "h1 label");
  // An unknown id is no error here: the id itself serves as the label.
  EXPECT_EQ(query_host_label(db_, "gone"), "gone");
}

// A host without its credential is saved still; a store that cannot be
// read is a failure, never "not saved".
TEST_F(HostStore, WhetherAHostIsSaved) {
  add_host("h1", "ssh", "h", 22);
  add_host("t1", "tcp", "h", 2375);
  EXPECT_TRUE(saved_host_exists(db_, "h1"));
  EXPECT_TRUE(saved_host_exists(db_, "t1"));
  // No row was added for this id; the local engine counts as saved under this exact spelling,
  // which is why "localhost" below does not.
  EXPECT_TRUE(saved_host_exists(db_, "LOCALHOST"));
  EXPECT_FALSE(saved_host_exists(db_, "gone"));
  EXPECT_FALSE(saved_host_exists(db_, "localhost"));
  db_.exec("DROP TABLE ssh_credentials; DROP TABLE ssh_connections");
  try {
    saved_host_exists(db_, "h1");
    // Reached only if the call returns, which would otherwise let the test pass without a check.
    ADD_FAILURE() << "an unreadable store answered";
  } catch (const HostResolveError& e) {
    EXPECT_EQ(e.kind(), HostResolveError::Kind::Db);
    EXPECT_EQ(*e.text(), "look up host h1: no such table: ssh_connections");
  }
}

TEST_F(HostStore, CredentialStoreKeepsExactlyOne) {
  add_host("h1", "ssh", "h", 22);
  // Row "b" goes in before "a", so insertion order and id order disagree and the load below shows
  // which one decides.
  add_credential("b", "h1", "second");
  add_credential("a", "h1", "first");
  DbHostCredentialStore store(db_);
  EXPECT_EQ(store.load_host_credential("h1"), "first");  // lowest row id wins
  EXPECT_EQ(store.load_host_credential("h2"), std::nullopt);

  // The host has two rows at this point, and the replacement must leave one.
  store.replace_host_credential("h1", "new");
  // The text is a 36-character UUID, "=" at index 36 and the credential from index 37 on. Index 14
  // is the UUID's version digit, and its hex letters are expected in lower case.
  const std::string rows = credentials_of("h1");
  // An assertion that ends the test, since the indexing below needs a row of at least this length.
  ASSERT_GT(rows.size(), 37u);
  EXPECT_EQ(rows[14], '4');  // version 4
  EXPECT_EQ(rows.substr(0, 36).find_first_of("ABCDEF"), std::string::npos);
  // Sealed at rest, under the data folder's key; read back as written.
  EXPECT_TRUE(rows.substr(37).starts_with(platform::kSealedSecretTag)) << rows;
  EXPECT_EQ(rows.find("new"), std::string::npos);
  // The store was given the connection alone, yet its key is expected in the folder that holds the
  // database.
  EXPECT_TRUE(std::filesystem::exists(platform::secret_key_path(dir_.path())));
  EXPECT_EQ(store.load_host_credential("h1"), "new");

  store.delete_host_credential("h1");
  EXPECT_EQ(credentials_of("h1"), "");
}

TEST_F(HostStore, FailedReplaceKeepsTheOldCredential) {
  add_host("h1", "ssh", "h", 22);
  add_credential("a", "h1", "old-secret");
  // In SQLite, ABORT undoes the failing insert but leaves the surrounding transaction open with
  // its earlier changes. The old row has been deleted by then, so it survives only if the store
  // rolls back.
  db_.exec(
      "CREATE TRIGGER refuse_new BEFORE INSERT ON ssh_credentials "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  DbHostCredentialStore store(db_);
  try {
    store.replace_host_credential("h1", "new-secret");
    ADD_FAILURE();
  } catch (const HostResolveError& e) {
    EXPECT_STREQ(e.what(), "db: store host credential h1: refused");
  }
  // The row still has its id "a", so it is the old row itself and not a copy written again.
  EXPECT_EQ(credentials_of("h1"), "a=old-secret");
  // The connection is usable afterwards: no transaction was left open.
  db_.exec("DROP TRIGGER refuse_new");
  store.replace_host_credential("h1", "other");
  EXPECT_EQ(store.load_host_credential("h1"), "other");
}

TEST_F(HostStore, StoreFailuresNameTheHostNotTheSecret) {
  db_.exec("DROP TABLE ssh_credentials");
  DbHostCredentialStore store(db_);
  // Gives "" when nothing is thrown, so an unexpected success fails the comparison. It uses
  // what(), which puts "db: " before the text that text() returns.
  auto text = [](auto&& f) -> std::string {
    try {
      f();
      return "";
    } catch (const HostResolveError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(text([&] { store.load_host_credential("h1"); }),
            "db: load host credential h1: no such table: ssh_credentials");
  // A replacement first clears the old rows, so with the table gone it fails at that step and the
  // message says "clear", not "store".
  EXPECT_EQ(text([&] { store.replace_host_credential("h1", "pw-123"); }),
            "db: clear host credential h1: no such table: ssh_credentials");
  EXPECT_EQ(text([&] { store.delete_host_credential("h1"); }),
            "db: delete host credential h1: no such table: ssh_credentials");
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
