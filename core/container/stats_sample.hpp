/*
 * Holds one engine statistics sample as plain structs, with the JSON records that say how each is
 * read. The structs nest under StatsSample, which carries the current CPU counters and the
 * previous ones side by side so that deltas need no stored state. Optional members keep "absent"
 * apart from zero, because the CPU formulas choose their path by it. Defaulted members keep their
 * initial value when the JSON lacks them.
 */
#pragma once

// The members of the engine's container statistics sample that the
// statistics figures read; everything else in the sample is skipped.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::container {

struct CpuUsage {
  // A running total in nanoseconds: cpu_percent_from_read_interval divides its growth by an
  // interval in nanoseconds.
  std::uint64_t total_usage = 0;
  // The figures use only the length of this list, as the snapshot's CPU count when online_cpus is
  // absent.
  std::optional<std::vector<std::uint64_t>> percpu_usage;
};

// Used for both the current and the previous reading. An absent system_cpu_usage counts as 0 in
// both CPU formulas, while an absent online_cpus means 1 for the entry but sends the snapshot to
// the per-CPU list.
struct CpuStats {
  CpuUsage cpu_usage;
  std::optional<std::uint64_t> system_cpu_usage;
  std::optional<std::uint64_t> online_cpus;
};

struct NetworkIo {
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
};

struct BlkioEntry {
  // Kept as sent, with its case, because sum_block_io_bytes accepts certain spellings only.
  std::string op;
  std::uint64_t value = 0;
};

struct BlkioStats {
  std::optional<std::vector<BlkioEntry>> io_service_bytes_recursive;
};

struct MemoryStats {
  std::optional<std::uint64_t> usage;
  std::optional<std::uint64_t> limit;
};

struct PidsStats {
  std::optional<std::uint64_t> current;
};

struct StatsSample {
  // Both times stay text until a figure needs them. An empty or unreadable one does not fail the
  // sample; it only rules out the read-interval formula.
  std::string read;
  std::string preread;
  std::optional<PidsStats> pids_stats;
  std::optional<std::map<std::string, NetworkIo>> networks;
  std::optional<MemoryStats> memory_stats;
  std::optional<BlkioStats> blkio_stats;
  CpuStats cpu_stats;
  // The reading before cpu_stats. When it is missing, its total is 0 and its system counter
  // absent, so the deltas cover the whole counters.
  CpuStats precpu_stats;
};

}  // namespace tidewharf::core::container

namespace tidewharf::json {

namespace core_stats = core::container;

// A member marked defaulted() may be missing from the JSON; the others are optional by their type.
// A new member needs its own field here to be filled.
template <>
inline constexpr auto record<core_stats::CpuUsage> = record_def<core_stats::CpuUsage>(
    "CpuUsage", field("total_usage", &core_stats::CpuUsage::total_usage).defaulted(),
    field("percpu_usage", &core_stats::CpuUsage::percpu_usage));

template <>
inline constexpr auto record<core_stats::CpuStats> = record_def<core_stats::CpuStats>(
    "CpuStats", field("cpu_usage", &core_stats::CpuStats::cpu_usage).defaulted(),
    field("system_cpu_usage", &core_stats::CpuStats::system_cpu_usage),
    field("online_cpus", &core_stats::CpuStats::online_cpus));

template <>
inline constexpr auto record<core_stats::NetworkIo> = record_def<core_stats::NetworkIo>(
    "NetworkStats", field("rx_bytes", &core_stats::NetworkIo::rx_bytes).defaulted(),
    field("tx_bytes", &core_stats::NetworkIo::tx_bytes).defaulted());

template <>
inline constexpr auto record<core_stats::BlkioEntry> = record_def<core_stats::BlkioEntry>(
    "BlkioStatEntry", field("op", &core_stats::BlkioEntry::op).defaulted(),
    field("value", &core_stats::BlkioEntry::value).defaulted());

template <>
inline constexpr auto record<core_stats::BlkioStats> = record_def<core_stats::BlkioStats>(
    "BlkioStats", field("io_service_bytes_recursive", &core_stats::BlkioStats::io_service_bytes_recursive));

template <>
inline constexpr auto record<core_stats::MemoryStats> = record_def<core_stats::MemoryStats>(
    "MemoryStats", field("usage", &core_stats::MemoryStats::usage), field("limit", &core_stats::MemoryStats::limit));

template <>
inline constexpr auto record<core_stats::PidsStats> =
    record_def<core_stats::PidsStats>("PidsStats", field("current", &core_stats::PidsStats::current));

template <>
inline constexpr auto record<core_stats::StatsSample> = record_def<core_stats::StatsSample>(
    "Stats", field("read", &core_stats::StatsSample::read).defaulted(),
    field("preread", &core_stats::StatsSample::preread).defaulted(),
    field("pids_stats", &core_stats::StatsSample::pids_stats),
    field("networks", &core_stats::StatsSample::networks),
    field("memory_stats", &core_stats::StatsSample::memory_stats),
    field("blkio_stats", &core_stats::StatsSample::blkio_stats),
    field("cpu_stats", &core_stats::StatsSample::cpu_stats).defaulted(),
    field("precpu_stats", &core_stats::StatsSample::precpu_stats).defaulted());

// Compiled once, in stats_sample.cpp.
#define TIDEWHARF_CORE_CONTAINER_STATS_SAMPLE_RECORDS(X) \
  X(core_stats::CpuUsage) \
  X(core_stats::CpuStats) \
  X(core_stats::NetworkIo) \
  X(core_stats::BlkioEntry) \
  X(core_stats::BlkioStats) \
  X(core_stats::MemoryStats) \
  X(core_stats::PidsStats) \
  X(core_stats::StatsSample)
// The list expands here and, with another macro, in stats_sample.cpp, so one entry for a new
// record serves both places.
TIDEWHARF_CORE_CONTAINER_STATS_SAMPLE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
