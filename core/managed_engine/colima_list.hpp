#pragma once

// The machine list the Colima machine tool prints for its JSON output, one
// object per line. Only the managed-engine lifecycle of macOS reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::managed_engine {

struct ColimaListEntry {
  std::string name;
  std::string status;  // as printed, e.g. "Running"; empty when missing
  std::optional<std::uint32_t> cpus;
  std::optional<std::uint64_t> memory;  // bytes
  std::optional<std::uint64_t> disk;    // bytes

  friend bool operator==(const ColimaListEntry&, const ColimaListEntry&) = default;
};

// One line of the list; throws json::ReadError.
ColimaListEntry deserialize_colima_list_entry(std::string_view line);

// Every line of the tool's output (split at line feeds, a carriage return
// before one removed) that reads as a row, in output order. The tool may
// print other lines (banners, warnings) between the rows: a line that does
// not read is no row.
std::vector<ColimaListEntry> parse_colima_list(std::string_view output);

}  // namespace tidewharf::core::managed_engine

namespace tidewharf::json {

template <>
inline constexpr auto record<core::managed_engine::ColimaListEntry> = record_def<core::managed_engine::ColimaListEntry>(
    "ColimaListEntry", field("name", &core::managed_engine::ColimaListEntry::name),
    field("status", &core::managed_engine::ColimaListEntry::status).defaulted(),
    field("cpus", &core::managed_engine::ColimaListEntry::cpus).defaulted(),
    field("memory", &core::managed_engine::ColimaListEntry::memory).defaulted(),
    field("disk", &core::managed_engine::ColimaListEntry::disk).defaulted());

// Compiled once, in colima_list.cpp.
#define TIDEWHARF_CORE_MANAGED_ENGINE_COLIMA_LIST_RECORDS(X) X(core::managed_engine::ColimaListEntry)
TIDEWHARF_CORE_MANAGED_ENGINE_COLIMA_LIST_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
