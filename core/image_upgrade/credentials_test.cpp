#include "core/image_upgrade/credentials.hpp"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/image_upgrade/error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

class StoredLogins : public ::testing::Test {
 protected:
  StoredLogins() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {}
  void saved(const std::string& id, const std::string& type, const std::string& url, const std::string& user) {
    SQLite::Statement r(db_, "INSERT INTO registries (id, name, type, url) VALUES (?1, ?1, ?2, ?3)");
    r.bind(1, id);
    r.bind(2, type);
    r.bind(3, url);
    r.exec();
    if (user.empty()) return;
    SQLite::Statement c(db_, "INSERT INTO registry_credentials (id, registry_id, username, credential) VALUES (?1, ?1, ?2, 'c2VjcmV0')");
    c.bind(1, id);
    c.bind(2, user);
    c.exec();
  }
  std::string login_for(const std::string& image) {
    const auto found = lookup_registry_credentials(db_, image);
    return found ? found->username + " " + found->credential + " " + found->serveraddress : "none";
  }
  testing::TempDir dir_{"tw-logins"};
  SQLite::Database db_;
};

TEST_F(StoredLogins, CustomRegistriesMatchSchemeHostAndPortExactly) {
  saved("short-port", "custom", "https://127.0.0.1:5", "a");
  saved("plain", "custom", "http://127.0.0.1:5000", "b");
  saved("no-scheme", "custom", "127.0.0.1:5000", "c");
  saved("right", "custom", "https://127.0.0.1:5000/v2/", "d");
  saved("no-login", "custom", "https://reg.example", "");
  saved("azure", "azure_cr", "https://team.azurecr.io", "e");
  EXPECT_EQ(login_for("127.0.0.1:5000/app:1"), "d c2VjcmV0 https://127.0.0.1:5000/v2/");
  EXPECT_EQ(login_for("127.0.0.1:5/app"), "a c2VjcmV0 https://127.0.0.1:5");
  EXPECT_EQ(login_for("reg.example/app"), "none");
  EXPECT_EQ(login_for("other.example/app"), "none");
  EXPECT_EQ(login_for("team.azurecr.io/app"), "e c2VjcmV0 https://team.azurecr.io");
}

TEST_F(StoredLogins, FixedServicesTakeTheirOnlySavedRegistry) {
  saved("ghcr", "ghcr", "anything", "g");
  saved("hub1", "dockerhub", "https://index.docker.io/v1/", "h1");
  EXPECT_EQ(login_for("ghcr.io/o/app"), "g c2VjcmV0 anything");
  EXPECT_EQ(login_for("nginx"), "h1 c2VjcmV0 https://index.docker.io/v1/");
  saved("hub2", "dockerhub", "https://index.docker.io/v1/", "h2");
  EXPECT_EQ(login_for("nginx"), "none") << "two Docker Hub logins: none is guessed";
  EXPECT_EQ(login_for("quay.io/o/app"), "none");
}

// A value stored as a blob is no text: the lookup fails on it rather than
// comparing or handing on its bytes. Rows of other kinds are not read.
TEST_F(StoredLogins, ValuesStoredAsBlobsFailTheLookup) {
  struct Case {
    const char* what;
    const char* sql;
    const char* prefix;
  };
  const Case cases[] = {
      {"url", "UPDATE registries SET url = CAST(url AS BLOB) WHERE id = 'blob'", "collect registries by type: "},
      {"username", "UPDATE registry_credentials SET username = CAST(username AS BLOB)", "get credential username: "},
      {"secret", "UPDATE registry_credentials SET credential = CAST(credential AS BLOB)", "get credential secret: "},
  };
  saved("quay", "quay", "https://quay.io", "");
  db_.exec("UPDATE registries SET url = CAST(url AS BLOB) WHERE id = 'quay'");
  saved("blob", "ghcr", "https://ghcr.io", "g");
  EXPECT_EQ(login_for("ghcr.io/o/app"), "g c2VjcmV0 https://ghcr.io") << "only rows of the image's kind are read";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_.exec("SAVEPOINT blob_case");
    db_.exec(c.sql);
    try {
      lookup_registry_credentials(db_, "ghcr.io/o/app");
      ADD_FAILURE() << "the blob was read as text";
    } catch (const ImageUpgradeError& e) {
      EXPECT_EQ(std::string(e.what()).find(std::string("database: ") + c.prefix), 0U) << e.what();
    }
    db_.exec("ROLLBACK TO blob_case");
    db_.exec("RELEASE blob_case");
  }
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
