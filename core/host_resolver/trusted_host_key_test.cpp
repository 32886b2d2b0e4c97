/*
 * Exercises loading and storing a pinned host key against a real database file built by the
 * program's migrations, then the two input checks without a database. The fixture inserts one
 * host, "h1", with no pin, and the tests change that row through SQL or through the store
 * function.
 */
#include "core/host_resolver/trusted_host_key.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>


#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "core/error/command_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::host_resolver {
namespace {

class TrustedHostKeys : public ::testing::Test {
 protected:
  // The comma operator runs the migrations first and yields the opened database, so the table
  // exists before the INSERT below.
  TrustedHostKeys() : db_((db::run_db_migrations(dir_ / "tidewharf.db"), db::open_database(dir_ / "tidewharf.db"))) {
    db_.exec(
        "INSERT INTO ssh_connections (id, icon, label, username, address, port, auth_type, connection_type) VALUES "
        "('h1', 'i', 'l', 'u', 'a', 22, 'password', 'ssh')");
  }

  // Wraps the id in an otherwise default config, since the loader is expected to need nothing else
  // from the record.
  std::optional<TrustedHostKey> load(std::optional<std::string> id) {
    ipc::RemoteClientConfig config;
    config.connection_id = std::move(id);
    return load_trusted_host_key(db_, config);
  }

  // Must stay declared before db_: members are built in order, and db_'s initialiser needs the
  // path. Destruction runs in reverse, closing the database before the directory object goes.
  testing::TempDir dir_;
  SQLite::Database db_;
};

// Takes one row through its states: no key, algorithm alone, both columns, and then a trust time
// of the wrong type.
TEST_F(TrustedHostKeys, PinIsReadOnlyWhenBothColumnsAreSet) {
  EXPECT_EQ(load(std::nullopt), std::nullopt);
  EXPECT_EQ(load("h1"), std::nullopt);
  EXPECT_EQ(load("nobody"), std::nullopt);
  db_.exec("UPDATE ssh_connections SET host_key_algorithm = 'ssh-ed25519' WHERE id = 'h1'");
  EXPECT_EQ(load("h1"), std::nullopt);
  db_.exec("UPDATE ssh_connections SET host_key_fingerprint = 'SHA256:abc' WHERE id = 'h1'");
  EXPECT_EQ(load("h1"), (TrustedHostKey{"ssh-ed25519", "SHA256:abc", std::nullopt}));
  // A trust time that is not text must raise the prefixed error, neither being dropped nor turned
  // into "12".
  db_.exec("UPDATE ssh_connections SET host_key_trusted_at = 12 WHERE id = 'h1'");
  try {
    load("h1");
    ADD_FAILURE() << "read a number as the trust time";
  } catch (const error::CommandError& e) {
    EXPECT_EQ(e.message().rfind("Failed to load SSH host key: ", 0), 0u) << e.message();
  }
}

// The second store must replace both values of the first, leaving no mix of the two keys.
TEST_F(TrustedHostKeys, StoreReplacesThePairAndStampsTheTime) {
  store_trusted_host_key(db_, "h1", " ssh-ed25519 ", "SHA256:first");
  store_trusted_host_key(db_, "h1", "ssh-rsa", "SHA256:second");
  const auto key = load("h1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->algorithm, "ssh-rsa");
  EXPECT_EQ(key->fingerprint, "SHA256:second");
  ASSERT_TRUE(key->trusted_at);
  // YYYY-MM-DD HH:MM:SS
  std::string shape = *key->trusted_at;
  // Turning each digit into 9 lets the layout be compared without knowing the time: "2024-01-31
  // 08:05:09" becomes "9999-99-99 99:99:99".
  for (char& c : shape) c = std::isdigit(static_cast<unsigned char>(c)) ? '9' : c;
  EXPECT_EQ(shape, "9999-99-99 99:99:99");
  try {
    store_trusted_host_key(db_, "nobody", "ssh-rsa", "SHA256:x");
    ADD_FAILURE();
  } catch (const NoRowsError& e) {
    EXPECT_STREQ(e.what(), "Query returned no rows");
  }
  // The failed store for "nobody" must not have added a row, so only the fixture's host is
  // counted.
  SQLite::Statement count(db_, "SELECT count(*) FROM ssh_connections");
  count.executeStep();
  EXPECT_EQ(count.getColumn(0).getInt(), 1);
}

TEST(TrustedHostKeyInput, Validation) {
  // Turns either validator's outcome into text, "ok" or the error message, so that one comparison
  // covers both passing and throwing.
  const auto message = [](auto check, const std::string& text) -> std::string {
    try {
      check(text);
      return "ok";
    } catch (const error::CommandError& e) {
      return e.message();
    }
  };
  EXPECT_EQ(message(validate_host_key_algorithm, "  \t"), "SSH host key algorithm is required");
  EXPECT_EQ(message(validate_host_key_algorithm, " ssh-rsa "), "ok");
  const std::string bad = "SSH host key fingerprint must use SHA256 format";
  // Covers an empty remainder, a prefix in the wrong case or behind a space, and white space
  // inside or at the end, including the non-ASCII U+00A0 and U+3000.
  for (const std::string text : {"SHA256:", "sha256:abc", " SHA256:abc", "SHA256:ab c", "SHA256:abc\n",
                                 "SHA256:abc\u00A0", "SHA256:\u3000x"}) {
    EXPECT_EQ(message(validate_host_key_fingerprint, text), bad) << text;
  }
  EXPECT_EQ(message(validate_host_key_fingerprint, "SHA256:not-base64-at-all!"), "ok");
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
