#include "core/host_crud/host_crud.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/container/host_stats_registry.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "platform/base64.hpp"
#include "platform/secret_box.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::host_crud {
namespace {

using host_resolver::HostResolveError;
using ipc::HostAuthType;
using ipc::HostConnectionType;

const std::string kKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\nAAAA==\n-----END-----\n";

ipc::CreateHostParams ssh_host(std::optional<std::string> credential = kKey) {
  ipc::CreateHostParams p;
  p.label = "box";
  p.icon = "server";
  p.connection_type = HostConnectionType::Ssh;
  p.address = "10.0.0.5";
  p.port = 22;
  p.username = "admin";
  p.auth_type = HostAuthType::Key;
  p.credential = std::move(credential);
  return p;
}

ipc::UpdateHostParams update_of(const HostSummary& host, ipc::HostFields fields) {
  ipc::UpdateHostParams p;
  static_cast<ipc::HostFields&>(p) = std::move(fields);
  p.id = host.id;
  return p;
}

// A store whose operations fail on request, around the real one.
class FlakyStore final : public HostCredentialStore {
 public:
  explicit FlakyStore(SQLite::Database& db) : inner_(db) {}
  bool fail_replace = false;
  std::optional<std::string> load_host_credential(const std::string& id) override {
    return inner_.load_host_credential(id);
  }
  void replace_host_credential(const std::string& id, const std::string& text) override {
    if (fail_replace) throw HostResolveError::db("store host credential " + id + ": disk full");
    inner_.replace_host_credential(id, text);
  }
  void delete_host_credential(const std::string& id) override { inner_.delete_host_credential(id); }

 private:
  host_resolver::DbHostCredentialStore inner_;
};

class HostCrud : public ::testing::Test {
 protected:
  HostCrud() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}

  // The stored secret as the resolver reads it: the Base64 the store keeps.
  std::optional<std::string> secret_of(const std::string& id) {
    host_resolver::DbHostCredentialStore store(db_);
    auto stored = store.load_host_credential(id);
    if (!stored) return std::nullopt;
    return platform::decode_base64(*stored);
  }
  std::vector<std::string> raw_credentials() {
    SQLite::Statement q(db_, "SELECT credential FROM ssh_credentials");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  int rows() { return db_.execAndGet("SELECT count(*) FROM ssh_connections").getInt(); }

  testing::TempDir dir_;
  SQLite::Database db_;
};

std::string crud_error(auto&& f) {
  try {
    f();
  } catch (const HostCrudError& e) {
    return e.what();
  }
  return "";
}

TEST(HostValidation, FirstFailingCheckWins) {
  auto with = [](auto change) {
    ipc::HostFields f = ssh_host();
    change(f);
    return f;
  };
  const struct {
    ipc::HostFields fields;
    bool insert;
    std::string message;
  } cases[] = {
      {with([](auto& f) { f.address = " \t\u00a0"; f.runtime_preference = "bad"; }), true, "address is required"},
      {with([](auto& f) { f.runtime_preference = "Docker"; }), true, "invalid runtimePreference 'Docker'"},
      {with([](auto& f) { f.username = "  "; }), true, "username is required for SSH Hosts"},
      {with([](auto& f) { f.username.reset(); }), true, "username is required for SSH Hosts"},
      {with([](auto& f) { f.auth_type.reset(); }), true, "authType is required for SSH Hosts"},
      {with([](auto& f) { f.credential = ""; }), true, "credential is required for SSH Hosts"},
      {with([](auto& f) { f.credential.reset(); }), true, "credential is required for SSH Hosts"},
      {with([](auto& f) { f.credential.reset(); }), false, ""},
      {with([](auto& f) { f.connection_type = HostConnectionType::Tcp; f.credential.reset(); f.auth_type.reset(); }),
       true, ""},
  };
  for (const auto& c : cases) {
    const auto result = validate_host_input(c.fields, c.insert);
    EXPECT_EQ(result.message, c.message) << c.message;
    EXPECT_EQ(result.host.has_value(), c.message.empty());
  }
  const auto ok = validate_host_input(with([](auto& f) { f.username = " admin "; }), true);
  ASSERT_TRUE(ok.host);
  EXPECT_EQ(ok.host->username, " admin ");  // checked trimmed, stored as given
  EXPECT_EQ(ok.host->runtime_preference, "auto");
  EXPECT_EQ(ok.host->auth_type, "key");
}

TEST_F(HostCrud, TcpHostDropsLoginAndSecret) {
  ipc::CreateHostParams p = ssh_host();
  p.connection_type = HostConnectionType::Tcp;
  p.port = 2375;
  const HostSummary host = insert_host(db_, nullptr, p);
  EXPECT_EQ(host.connection_type, HostConnectionType::Tcp);
  EXPECT_EQ(host.username, std::nullopt);
  EXPECT_EQ(host.auth_type, std::nullopt);
  EXPECT_EQ(host.socket_path, std::nullopt);
  EXPECT_EQ(host.runtime_preference, "auto");
  EXPECT_EQ(host.id.size(), 36u);
  EXPECT_TRUE(raw_credentials().empty());
  SQLite::Statement q(db_, "SELECT username, auth_type FROM ssh_connections");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "");
  EXPECT_EQ(q.getColumn(1).getString(), "password");
  EXPECT_EQ(list_hosts(db_), std::vector<HostSummary>{host});
}

TEST_F(HostCrud, SshSecretIsSealedAndRequiredOnlyOnCreate) {
  EXPECT_EQ(crud_error([&] { insert_host(db_, nullptr, ssh_host(std::nullopt)); }),
            "credential is required for SSH Hosts");
  EXPECT_EQ(rows(), 0);

  const HostSummary host = insert_host(db_, nullptr, ssh_host());
  EXPECT_EQ(host.username, "admin");
  EXPECT_EQ(host.auth_type, HostAuthType::Key);
  EXPECT_EQ(secret_of(host.id), kKey);
  // Neither the key nor its Base64 is readable in the column.
  for (const std::string& raw : raw_credentials()) {
    EXPECT_TRUE(platform::is_protected_secret(raw));
    EXPECT_EQ(raw.find("OPENSSH"), std::string::npos);
    EXPECT_EQ(raw.find(platform::encode_base64(kKey).substr(0, 24)), std::string::npos);
  }

  // No credential on update: the secret stays; an empty one is stored as such.
  ipc::HostFields fields = ssh_host(std::nullopt);
  fields.label = "renamed";
  EXPECT_EQ(update_host(db_, nullptr, update_of(host, fields)).label, "renamed");
  EXPECT_EQ(secret_of(host.id), kKey);
  fields.credential = "";
  update_host(db_, nullptr, update_of(host, fields));
  EXPECT_EQ(secret_of(host.id), "");
}

TEST_F(HostCrud, OlderPlainRowStillResolves) {
  const HostSummary host = insert_host(db_, nullptr, ssh_host());
  db_.exec("UPDATE ssh_credentials SET credential = '" + platform::encode_base64("old-password") + "'");
  EXPECT_EQ(secret_of(host.id), "old-password");
}

TEST_F(HostCrud, FailedCredentialStepsAreUndone) {
  FlakyStore store(db_);
  store.fail_replace = true;
  try {
    insert_host(db_, &store, ssh_host());
    ADD_FAILURE();
  } catch (const HostCrudError& e) {
    EXPECT_EQ(e.kind(), HostCrudError::Kind::CredentialStore);
    EXPECT_TRUE(std::string(e.what()).starts_with("db: store host credential ")) << e.what();
    EXPECT_TRUE(std::string(e.what()).ends_with(": disk full")) << e.what();
  }
  EXPECT_EQ(rows(), 0);  // the row made before the secret is gone again

  // An update whose statement fails puts the previous secret back.
  const HostSummary host = insert_host(db_, nullptr, ssh_host());
  db_.exec("CREATE TRIGGER refuse BEFORE UPDATE ON ssh_connections BEGIN SELECT RAISE(ABORT, 'locked'); END");
  ipc::HostFields fields = ssh_host("rotated-password");
  EXPECT_EQ(crud_error([&] { update_host(db_, nullptr, update_of(host, fields)); }), "locked");
  EXPECT_EQ(secret_of(host.id), kKey);
  db_.exec("DROP TRIGGER refuse");

  // An unknown id is not found, before any secret is touched.
  ipc::UpdateHostParams missing = update_of(host, fields);
  missing.id = "nope";
  EXPECT_EQ(crud_error([&] { update_host(db_, nullptr, missing); }), "host nope not found");
  EXPECT_EQ(crud_error([&] { delete_host(db_, nullptr, "nope"); }), "host nope not found");
  EXPECT_EQ(secret_of(host.id), kKey);
}

TEST_F(HostCrud, SwitchToTcpRemovesTheSecretAndDeleteRemovesBoth) {
  const HostSummary host = insert_host(db_, nullptr, ssh_host());
  ipc::HostFields tcp = ssh_host("ignored");
  tcp.connection_type = HostConnectionType::Tcp;
  update_host(db_, nullptr, update_of(host, tcp));
  EXPECT_EQ(secret_of(host.id), std::nullopt);
  // Back to SSH without a credential: still none.
  update_host(db_, nullptr, update_of(host, ssh_host(std::nullopt)));
  EXPECT_EQ(secret_of(host.id), std::nullopt);

  update_host(db_, nullptr, update_of(host, ssh_host()));
  delete_host(db_, nullptr, host.id);
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(raw_credentials().empty());
}

TEST_F(HostCrud, OnlyConnectionChangesResetTheStatisticsEntry) {
  auto& registry = container::HostStatsRegistry::instance();
  const HostSummary host = insert_host(db_, nullptr, ssh_host());
  const std::uint64_t first = registry.update(host.id);

  ipc::HostFields fields = ssh_host("new-secret");
  fields.label = "other label";
  fields.icon = "nas";
  fields.auth_type = HostAuthType::Password;
  update_host(db_, nullptr, update_of(host, fields));
  EXPECT_EQ(registry.update(host.id), first);

  fields.port = 2222;
  update_host(db_, nullptr, update_of(host, fields));
  const std::uint64_t second = registry.update(host.id);
  EXPECT_NE(second, first);

  delete_host(db_, nullptr, host.id);
  EXPECT_NE(registry.update(host.id), second);
}

}  // namespace
}  // namespace tidewharf::core::host_crud
