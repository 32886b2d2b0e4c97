/*
 * Maps rows of local_domains to records and back. The list functions share one path: prepare the
 * statement, bind its texts, then step and decode row by row, with each stage adding its own
 * context to a failure. Writes that take a port or a name check them before touching the database.
 * SQLite and decoding failures leave as LocalDomainError of kind Database, except that a violated
 * unique constraint on insert becomes DomainTaken.
 */
#include "core/local_domain/repository.hpp"

#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <variant>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "core/host_resolver/uuid.hpp"
#include "core/k8s/time.hpp"
#include "core/local_domain/error.hpp"
#include "core/local_domain/rules.hpp"

namespace tidewharf::core::local_domain {

namespace {

// decode_local_domain_row reads these columns by index, from 0 for id to 7 for created_at, so a
// change to this list must be made there too.
constexpr const char* kBaseSelect =
    "SELECT id, host_id, container_name, domain, container_port, protocol,\n"
    "                            target_state, created_at\n"
    "     FROM local_domains";
// created_at is compared as text. The rowid settles ties, so rows with the same time come out in a
// fixed order.
constexpr const char* kOrderClause = " ORDER BY created_at ASC, rowid ASC";
// Repeats the ordering because it is appended to kBaseSelect in place of kOrderClause, and WHERE
// has to come before ORDER BY.
constexpr const char* kContainerClause =
    " WHERE host_id = ?1 AND container_name = ?2 ORDER BY created_at ASC, rowid ASC";
// target_port is the literal 1, so from there on the parameter numbers run one behind the column
// positions: container_port is the sixth column but ?5.
constexpr const char* kInsertSql =
    "INSERT INTO local_domains\n"
    "           (id, host_id, container_name, domain, target_port, container_port, protocol,\n"
    "            target_state, created_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6, ?7, ?8)";
constexpr const char* kDeleteSql = "DELETE FROM local_domains WHERE id = ?1";
constexpr const char* kLegacySelect =
    "SELECT id, host_id, container_name, target_port\n"
    "             FROM local_domains WHERE target_state = 'legacy_pending' ORDER BY rowid ASC";
// Testing the state inside the UPDATE makes check and change a single statement, so a row that was
// finished earlier matches nothing and no prior read is needed.
constexpr const char* kFinishReadySql =
    "UPDATE local_domains\n"
    "                 SET container_port = ?2, protocol = 'tcp', target_state = 'ready'\n"
    "                 WHERE id = ?1 AND target_state = 'legacy_pending'";
// Takes the id alone and leaves container_port and protocol as they are.
constexpr const char* kFinishReselectSql =
    "UPDATE local_domains SET target_state = 'needs_reselection'\n"
    "             WHERE id = ?1 AND target_state = 'legacy_pending'";

// A column the database layer could not convert: its index, its storage
// type and why.
class ColumnConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const char* storage_type_text(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// Produces texts such as "column 3 (blob): expected text". collect_rows catches the exception and
// puts the operation's context in front. Being noreturn, it lets callers use a checked value
// straight after the call.
[[noreturn]] void column_failure(const SQLite::Statement& q, int index, const std::string& message) {
  throw ColumnConversionError("column " + std::to_string(index) + " (" +
                              storage_type_text(q.getColumn(index).getType()) + "): " + message);
}

std::optional<std::string> optional_text_at(const SQLite::Statement& q, int index) {
  const SQLite::Column column = q.getColumn(index);
  if (column.isNull()) return std::nullopt;
  // SQLite converts a number to text on request, so the storage type is checked first; otherwise a
  // wrongly typed column would pass unnoticed.
  if (!column.isText()) column_failure(q, index, "expected text");
  return column.getString();
}

std::string text_at(const SQLite::Statement& q, int index) {
  auto value = optional_text_at(q, index);
  if (!value) column_failure(q, index, "expected text");
  return std::move(*value);
}

std::optional<std::uint16_t> optional_u16_at(const SQLite::Statement& q, int index) {
  const SQLite::Column column = q.getColumn(index);
  if (column.isNull()) return std::nullopt;
  if (!column.isInteger()) column_failure(q, index, "expected an integer");
  const std::int64_t value = column.getInt64();
  // Checked at 64 bits, before narrowing: 70000 cast straight to 16 bits would become 4464, a
  // believable but wrong port.
  if (value < 0 || value > 65535) column_failure(q, index, "integer " + std::to_string(value) + " out of range");
  return static_cast<std::uint16_t>(value);
}

// Decodes strictly: a value that doesn't fit throws instead of being replaced by a default. The
// state is checked before the time and the target, so a row with several faults reports the first
// in that order.
LocalDomain decode_local_domain_row(const SQLite::Statement& q) {
  const std::optional<std::uint16_t> container_port = optional_u16_at(q, 4);
  const std::optional<std::string> protocol = optional_text_at(q, 5);
  const std::string state = text_at(q, 6);
  if (state != "ready" && state != "legacy_pending" && state != "needs_reselection") {
    column_failure(q, 6, "invalid Local Domain target state '" + state + "'");
  }
  const std::string created_text = text_at(q, 7);
  auto parsed = k8s::parse_rfc3339(created_text);
  // The parser returns either a text with the reason for the failure or the parsed instant, so
  // once the text is ruled out the std::get below cannot throw.
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    column_failure(q, 7, "invalid created_at '" + created_text + "': " + *reason);
  }
  const k8s::Instant instant = std::get<k8s::Instant>(parsed);
  LocalDomain d;
  if (state == "ready") {
    // A missing or zero port and a wrong protocol are reported against column 6, since it is the
    // ready state that makes them wrong. The other two states accept NULL in both columns.
    if (!container_port) column_failure(q, 6, "ready Local Domain target has no container port");
    if (*container_port == 0) column_failure(q, 6, "target port must be between 1 and 65535");
    // An empty optional differs from "tcp", so NULL is refused here as well. The comparison is
    // exact, and "TCP" in a row fails.
    if (protocol != "tcp") column_failure(q, 6, "ready Local Domain target protocol is not tcp");
    d.target = Ready{*container_port};
  } else if (state == "legacy_pending") {
    d.target = LegacyPending{};
  } else {
    d.target = NeedsReselection{};
  }
  d.id = text_at(q, 0);
  d.host_id = text_at(q, 1);
  d.container_name = text_at(q, 2);
  d.domain = text_at(q, 3);
  d.created_at = db::UtcTime(std::chrono::seconds(instant.seconds) + std::chrono::nanoseconds(instant.nanos));
  return d;
}

// The context texts end in ": ", so SQLite's message can be appended directly.
SQLite::Statement prepare_or_fail(SQLite::Database& db, const std::string& sql, const char* context) {
  try {
    return SQLite::Statement(db, sql);
  } catch (const SQLite::Exception& e) {
    throw LocalDomainError::database(std::string(context) + e.what());
  }
}

// Binds the texts in order as ?1, ?2, ...; a count other than the
// statement's is refused.
void bind_texts_or_fail(SQLite::Statement& q, const std::vector<std::string>& values, const char* context) {
  // SQLite treats an unbound parameter as NULL, and a comparison with NULL matches no row, so
  // without this check a missing value would look like an empty result.
  if (q.getBindParameterCount() != static_cast<int>(values.size())) {
    throw LocalDomainError::database(std::string(context) + "the statement takes " +
                                     std::to_string(q.getBindParameterCount()) + " parameters, " +
                                     std::to_string(values.size()) + " given");
  }
  try {
    // SQLite numbers parameters from 1, hence i + 1.
    for (std::size_t i = 0; i < values.size(); ++i) q.bind(static_cast<int>(i + 1), values[i]);
  } catch (const SQLite::Exception& e) {
    throw LocalDomainError::database(std::string(context) + e.what());
  }
}

// Steps through every row, decoding each; the first failure ends the list.
template <class Row, class Decode>
std::vector<Row> collect_rows(SQLite::Statement& q, Decode decode, const char* context) {
  std::vector<Row> rows;
  try {
    while (q.executeStep()) rows.push_back(decode(q));
  } catch (const SQLite::Exception& e) {
    // Rows decoded so far are dropped with the exception: the caller gets the complete list or an
    // error, not a part of it.
    throw LocalDomainError::database(std::string(context) + e.what());
  } catch (const ColumnConversionError& e) {
    throw LocalDomainError::database(std::string(context) + e.what());
  }
  return rows;
}

std::vector<LocalDomain> query_local_domains(SQLite::Database& db, const std::string& sql,
                                             const std::vector<std::string>& params) {
  SQLite::Statement q = prepare_or_fail(db, sql, "prepare local domains: ");
  bind_texts_or_fail(q, params, "query local domains: ");
  return collect_rows<LocalDomain>(q, decode_local_domain_row, "collect local domains: ");
}

}  // namespace

std::vector<LocalDomain> list_local_domains_ordered(SQLite::Database& db) {
  return query_local_domains(db, std::string(kBaseSelect) + kOrderClause, {});
}

std::vector<LocalDomain> list_local_domains_for_container(SQLite::Database& db, const std::string& host_id,
                                                          const std::string& container_name) {
  return query_local_domains(db, std::string(kBaseSelect) + kContainerClause, {host_id, container_name});
}

LocalDomain insert_local_domain(SQLite::Database& db, const std::string& host_id, const std::string& container_name,
                                std::string_view subdomain, std::uint16_t container_port, std::string_view protocol) {
  // Returns the full name in its stored form: " Web " becomes "web.tidewharf.localhost". Both
  // rules throw before a statement exists, so a refused input writes nothing.
  std::string domain = validate_subdomain_label(subdomain);
  validate_target(container_port, protocol);
  // Built before the insert, so the returned record and the stored row share the same id and time.
  LocalDomain d{host_resolver::random_uuid_v4(),
                host_id,
                container_name,
                std::move(domain),
                Ready{container_port},
                std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())};
  try {
    SQLite::Statement q(db, kInsertSql);
    q.bind(1, d.id);
    q.bind(2, d.host_id);
    q.bind(3, d.container_name);
    q.bind(4, d.domain);
    q.bind(5, static_cast<int>(container_port));
    // A literal instead of the caller's protocol, which may be spelt "TCP"; the decoder accepts
    // lower case alone.
    q.bind(6, "tcp");
    q.bind(7, "ready");
    q.bind(8, db::format_rfc3339_utc(d.created_at));
    q.exec();
  } catch (const SQLite::Exception& e) {
    // The table's own constraint decides whether a name is taken. A lookup beforehand would leave
    // a gap in which another connection could insert the same name.
    if (e.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) throw LocalDomainError::domain_taken(d.domain);
    throw LocalDomainError::database(std::string("create local domain: ") + e.what());
  }
  return d;
}

void delete_local_domain_by_id(SQLite::Database& db, const std::string& id) {
  try {
    SQLite::Statement q(db, kDeleteSql);
    q.bind(1, id);
    q.exec();
  } catch (const SQLite::Exception& e) {
    throw LocalDomainError::database(std::string("delete local domain: ") + e.what());
  }
}

std::vector<LegacyLocalDomainRow> list_legacy_local_domains(SQLite::Database& db) {
  SQLite::Statement q = prepare_or_fail(db, kLegacySelect, "prepare legacy local domains: ");
  // Nothing to bind, but the call still confirms that the statement takes no parameters.
  bind_texts_or_fail(q, {}, "query legacy local domains: ");
  return collect_rows<LegacyLocalDomainRow>(
      q,
      [](const SQLite::Statement& row) {
        const std::optional<std::uint16_t> port = optional_u16_at(row, 3);
        // A pending row without a port has nothing to migrate from, so NULL fails the list just as
        // a wrong type does.
        if (!port) column_failure(row, 3, "expected an integer");
        return LegacyLocalDomainRow{text_at(row, 0), text_at(row, 1), text_at(row, 2), *port};
      },
      "collect legacy local domains: ");
}

void finish_legacy_target_migration(SQLite::Database& db, const std::string& id,
                                    const std::optional<IdentifiedService>& service) {
  // Runs just when a service was found; a port of 0 or a protocol such as "udp" throws and leaves
  // the row pending.
  if (service) validate_target(service->container_port, service->protocol);
  try {
    SQLite::Statement q(db, service ? kFinishReadySql : kFinishReselectSql);
    q.bind(1, id);
    // The reselection statement has no ?2, so binding a port to it would fail.
    if (service) q.bind(2, static_cast<int>(service->container_port));
    q.exec();
  } catch (const SQLite::Exception& e) {
    throw LocalDomainError::database(std::string("finish legacy target migration: ") + e.what());
  }
}

}  // namespace tidewharf::core::local_domain
