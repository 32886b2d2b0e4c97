/*
 * Keeps the newest snapshot of each host in fleet_host_projection, one row per host, and reads all
 * the rows back. write_fleet_projection_row converts a snapshot to SQLite's types and leaves it to
 * the upsert to refuse one that is not newer. scan_fleet_projection maps rows in host id order,
 * giving fallback values for odd numbers and engine words but failing on an unreadable time.
 * Columns are bound and read by position, so the column lists, the binds and map_projection_row
 * must change together.
 */
#include "core/fleet/projection.hpp"

#include <limits>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/db/statement_cache.hpp"
#include "core/db/timestamp.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_FLEET_PROJECTION_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::core::fleet {
namespace {

// SQLite integers are signed 64-bit, so this is the largest byte count a column can hold.
constexpr std::uint64_t kMaxStored = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// An absent value is stored as NULL. A larger one than the column holds is capped, because a bare
// cast would make it negative and stored_bytes would then read it as 0.
void bind_bytes(SQLite::Statement& q, int index, const std::optional<std::uint64_t>& value) {
  if (!value) {
    q.bind(index);
    return;
  }
  q.bind(index, static_cast<std::int64_t>(std::min(*value, kMaxStored)));
}

// The words must match those in engine_of, or a stored kind would read back as Unknown.
std::string engine_word(EngineKind kind) {
  switch (kind) {
    case EngineKind::Docker: return "docker";
    case EngineKind::Podman: return "podman";
    case EngineKind::Apple: return "apple";
    default: return "unknown";
  }
}

// The comparison is exact, so "Docker" with a capital gives Unknown, as does any word not listed.
EngineKind engine_of(const std::string& word) {
  if (word == "docker") return EngineKind::Docker;
  if (word == "podman") return EngineKind::Podman;
  if (word == "apple") return EngineKind::Apple;
  return EngineKind::Unknown;
}

// Out of range reads as 0: a damaged counter never turns into a huge one.
std::uint32_t narrow_count(std::int64_t v) {
  // The range is tested on the 64-bit value before the cast: 4294967297 would otherwise wrap to 1,
  // a believable but false count.
  return v < 0 || v > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(v);
}

// NULL stays absent, meaning no figure is known, while a negative number becomes a present 0.
std::optional<std::uint64_t> stored_bytes(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  const std::int64_t v = q.getColumn(column).getInt64();
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

HostSnapshot map_projection_row(SQLite::Statement& q) {
  HostSnapshot s;
  s.host_id = HostId{q.getColumn(0).getString()};
  s.schema_version = narrow_count(q.getColumn(1).getInt64());
  s.engine_kind = engine_of(q.getColumn(2).getString());
  const std::string sampled_at = q.getColumn(3).getString();
  // The parser's error is turned into a ProjectionError that quotes the stored text, so the
  // message shows which value was bad.
  try {
    s.sampled_at = parse_sampled_at(sampled_at);
  } catch (const json::ReadError& e) {
    throw ProjectionError::parse("sampled_at " + sampled_at + ": " + e.what());
  }
  s.containers = {narrow_count(q.getColumn(4).getInt64()), narrow_count(q.getColumn(5).getInt64()),
                  narrow_count(q.getColumn(6).getInt64())};
  if (!q.isColumnNull(7)) s.resources.cpu_percent = q.getColumn(7).getDouble();
  s.resources.mem_used_bytes = stored_bytes(q, 8);
  s.resources.mem_total_bytes = stored_bytes(q, 9);
  s.resources.disk_used_bytes = stored_bytes(q, 10);
  s.resources.disk_total_bytes = stored_bytes(q, 11);
  // An image count of NULL stays absent rather than becoming 0, which would claim a host without
  // images.
  if (!q.isColumnNull(12)) s.images = narrow_count(q.getColumn(12).getInt64());
  return s;
}

}  // namespace

ProjectionError ProjectionError::sqlite(const std::string& context, const std::exception& e) {
  return ProjectionError(Kind::Sqlite, context + ": " + e.what());
}
ProjectionError ProjectionError::parse(const std::string& text) {
  return ProjectionError(Kind::Parse, "failed to parse persisted projection value: " + text);
}

bool write_fleet_projection_row(SQLite::Database& db, const HostSnapshot& snapshot) {
  try {
    // The WHERE clause applies only when the host already has a row, and it compares sampled_at as
    // text. That needs stored times whose text order is their time order. The comparison is
    // strict, so a snapshot with an equal time changes nothing, and doing it inside the statement
    // leaves no gap between check and write.
    db::ReusedStatement q(
        db,
        "INSERT INTO fleet_host_projection ( host_id, schema_version, engine_kind, sampled_at, running_containers, "
        "total_containers, unhealthy_containers, cpu_percent, mem_used_bytes, mem_total_bytes, disk_used_bytes, "
        "disk_total_bytes, image_count ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) ON "
        "CONFLICT(host_id) DO UPDATE SET schema_version = excluded.schema_version, engine_kind = "
        "excluded.engine_kind, sampled_at = excluded.sampled_at, running_containers = excluded.running_containers, "
        "total_containers = excluded.total_containers, unhealthy_containers = excluded.unhealthy_containers, "
        "cpu_percent = excluded.cpu_percent, mem_used_bytes = excluded.mem_used_bytes, mem_total_bytes = "
        "excluded.mem_total_bytes, disk_used_bytes = excluded.disk_used_bytes, disk_total_bytes = "
        "excluded.disk_total_bytes, image_count = excluded.image_count WHERE excluded.sampled_at > "
        "fleet_host_projection.sampled_at");
    SQLite::Statement& s = *q;
    s.bind(1, snapshot.host_id.value);
    s.bind(2, static_cast<std::int64_t>(snapshot.schema_version));
    s.bind(3, engine_word(snapshot.engine_kind));
    s.bind(4, db::format_rfc3339_utc(snapshot.sampled_at));
    s.bind(5, static_cast<std::int64_t>(snapshot.containers.running));
    s.bind(6, static_cast<std::int64_t>(snapshot.containers.total));
    s.bind(7, static_cast<std::int64_t>(snapshot.containers.unhealthy));
    if (snapshot.resources.cpu_percent) {
      s.bind(8, *snapshot.resources.cpu_percent);
    } else {
      // NULL is bound outright because a reset SQLite statement keeps its earlier bindings; a
      // skipped index on a reused statement could carry another host's figure.
      s.bind(8);
    }
    bind_bytes(s, 9, snapshot.resources.mem_used_bytes);
    bind_bytes(s, 10, snapshot.resources.mem_total_bytes);
    bind_bytes(s, 11, snapshot.resources.disk_used_bytes);
    bind_bytes(s, 12, snapshot.resources.disk_total_bytes);
    if (snapshot.images) {
      s.bind(13, static_cast<std::int64_t>(*snapshot.images));
    } else {
      s.bind(13);
    }
    // One row changes on an insert or an accepted update, none when the stored snapshot is as new
    // or newer, which the caller sees as false.
    return s.exec() > 0;
  } catch (const SQLite::Exception& e) {
    throw ProjectionError::sqlite("write fleet projection row", e);
  }
}

std::vector<CachedHostSnapshot> scan_fleet_projection(SQLite::Database& db) {
  std::optional<db::ReusedStatement> q;
  try {
    q.emplace(db,
              "SELECT host_id, schema_version, engine_kind, sampled_at, running_containers, total_containers, "
              "unhealthy_containers, cpu_percent, mem_used_bytes, mem_total_bytes, disk_used_bytes, "
              "disk_total_bytes, image_count FROM fleet_host_projection ORDER BY host_id");
  } catch (const SQLite::Exception& e) {
    throw ProjectionError::sqlite("prepare fleet projection scan", e);
  }
  std::vector<CachedHostSnapshot> out;
  // The first step runs the query, so its failure is reported as a failed scan and later ones as a
  // failed row.
  for (bool first = true;; first = false) {
    try {
      if (!(*q)->executeStep()) break;
    } catch (const SQLite::Exception& e) {
      throw ProjectionError::sqlite(first ? "scan fleet projection" : "read fleet projection row", e);
    }
    // Mapping has its own handler, so a column that cannot be read counts as a row error even on
    // the first row. Any failure throws and discards the rows gathered so far.
    try {
      out.push_back(CachedHostSnapshot{map_projection_row(**q)});
    } catch (const SQLite::Exception& e) {
      throw ProjectionError::sqlite("read fleet projection row", e);
    }
  }
  return out;
}

}  // namespace tidewharf::core::fleet
