#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tidewharf::core::db {

// One numbered migration. A shipped text never changes: its SHA-384 is
// recorded with it and checked on every start.
struct Migration {
  std::int64_t version;
  std::string_view description;
  std::string_view sql;  // one or more statements, run as one batch
};
using SchemaMigration = Migration;

// Versions 1 to 7 and 10 to 17, recorded in the desktop program's SQL
// plug-in table; the plug-in carries the very same list (gui_migrations).
std::span<const Migration> baseline_migrations();

// Versions 18 to 32, recorded in tidewharf_schema_versions.
std::span<const Migration> core_schema_migrations();

using Checksum = std::array<std::uint8_t, 48>;

// SHA-384 of the text's bytes exactly as carried.
Checksum migration_checksum(std::string_view sql);

// Lower-case hexadecimal, two digits per byte.
std::string checksum_hex(std::span<const std::uint8_t> bytes);

}  // namespace tidewharf::core::db
