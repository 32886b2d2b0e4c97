/*
 * Reads and writes the SSH host key pinned in a ssh_connections row, and checks key text before it
 * is pinned. Loading reports database errors and wrongly typed columns as one kind of
 * CommandError, while storing lets its exceptions reach the caller. Storing does not run the two
 * validators, so a caller that needs checked text must call them first.
 */
#include "core/host_resolver/trusted_host_key.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/error/command_error.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// Lets load_trusted_host_key report a wrongly typed column under the same prefix as a database
// error. Columns count from 0, so 2 is the trust time.
class NotText : public std::runtime_error {
 public:
  explicit NotText(int column) : std::runtime_error("column " + std::to_string(column) + " is not text") {}
};

// SQLite would convert a stored number to text on reading, so the type is checked before the value
// is taken.
std::string text_column(const SQLite::Statement& q, int index) {
  const SQLite::Column column = q.getColumn(index);
  if (!column.isText()) throw NotText(index);
  return column.getString();
}

}  // namespace

std::optional<TrustedHostKey> load_trusted_host_key(SQLite::Database& db, const ipc::RemoteClientConfig& config) {
  if (!config.connection_id) return std::nullopt;
  try {
    // A row with just one key column set is filtered out here, so half a pin reads as no pin
    // instead of failing in text_column.
    SQLite::Statement q(db,
                        "SELECT host_key_algorithm, host_key_fingerprint, host_key_trusted_at FROM ssh_connections "
                        "WHERE id = ?1 AND host_key_algorithm IS NOT NULL AND host_key_fingerprint IS NOT NULL "
                        "LIMIT 1");
    q.bind(1, *config.connection_id);
    if (!q.executeStep()) return std::nullopt;
    TrustedHostKey key{text_column(q, 0), text_column(q, 1), std::nullopt};
    // NULL leaves the time empty, but any other value that is not text fails the whole load.
    if (!q.getColumn(2).isNull()) key.trusted_at = text_column(q, 2);
    return key;
  } catch (const SQLite::Exception& e) {
    throw error::CommandError::other(std::string("Failed to load SSH host key: ") + e.what());
  } catch (const NotText& e) {
    throw error::CommandError::other(std::string("Failed to load SSH host key: ") + e.what());
  }
}

void store_trusted_host_key(SQLite::Database& db, const std::string& host_id, const std::string& algorithm,
                            const std::string& fingerprint) {
  SQLite::Statement q(db,
                      "UPDATE ssh_connections SET host_key_algorithm = ?2, host_key_fingerprint = ?3, "
                      "host_key_trusted_at = CURRENT_TIMESTAMP WHERE id = ?1");
  q.bind(1, host_id);
  q.bind(2, algorithm);
  q.bind(3, fingerprint);
  // An UPDATE never inserts, so zero changed rows means that no host has this id.
  if (q.exec() == 0) throw NoRowsError();
}

// Only a trimmed copy is tested: " ssh-rsa " passes and the caller's text keeps its blanks.
void validate_host_key_algorithm(const std::string& algorithm) {
  if (platform::trim_unicode_space(algorithm).empty()) {
    throw error::CommandError::other("SSH host key algorithm is required");
  }
}

void validate_host_key_fingerprint(const std::string& fingerprint) {
  constexpr std::string_view kPrefix = "SHA256:";
  // Every character with the Unicode White_Space property, in UTF-8.
  static constexpr std::string_view kSpaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
      "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  // The size must exceed the 7 bytes of the prefix, so "SHA256:" alone fails.
  bool ok = fingerprint.size() > kPrefix.size() && fingerprint.compare(0, kPrefix.size(), kPrefix) == 0;
  // Each space is sought as its whole UTF-8 sequence, after the prefix. What follows the prefix is
  // not checked to be base64 or of a digest's length.
  for (const auto space : kSpaces) {
    if (ok && fingerprint.find(space, kPrefix.size()) != std::string::npos) ok = false;
  }
  if (!ok) throw error::CommandError::other("SSH host key fingerprint must use SHA256 format");
}

}  // namespace tidewharf::core::host_resolver
