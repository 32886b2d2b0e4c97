#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// One container's share of an all-containers statistics snapshot. A CPU or
// memory figure that is not finite is written as null.
struct ContainerStatsEntry {
  std::string id;
  std::string name;
  double cpu_percent = 0;
  std::uint64_t memory_usage = 0;
  std::uint64_t memory_limit = 0;
  double memory_percent = 0;
  std::uint64_t network_rx = 0;
  std::uint64_t network_tx = 0;
  std::uint64_t block_read = 0;
  std::uint64_t block_write = 0;
};

// A one-shot resource snapshot of every container of a host, with totals
// (memory_percent has none).
struct AllContainersStats {
  std::vector<ContainerStatsEntry> containers;
  double total_cpu_percent = 0;
  std::uint64_t total_memory_usage = 0;
  std::uint64_t total_memory_limit = 0;
  std::uint64_t total_network_rx = 0;
  std::uint64_t total_network_tx = 0;
  std::uint64_t total_block_read = 0;
  std::uint64_t total_block_write = 0;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ContainerStatsEntry> = record_def<ipc::ContainerStatsEntry>(
    "ContainerStatsEntry", field("id", &ipc::ContainerStatsEntry::id), field("name", &ipc::ContainerStatsEntry::name),
    field("cpu_percent", &ipc::ContainerStatsEntry::cpu_percent),
    field("memory_usage", &ipc::ContainerStatsEntry::memory_usage),
    field("memory_limit", &ipc::ContainerStatsEntry::memory_limit),
    field("memory_percent", &ipc::ContainerStatsEntry::memory_percent),
    field("network_rx", &ipc::ContainerStatsEntry::network_rx),
    field("network_tx", &ipc::ContainerStatsEntry::network_tx),
    field("block_read", &ipc::ContainerStatsEntry::block_read),
    field("block_write", &ipc::ContainerStatsEntry::block_write));

template <>
inline constexpr auto record<ipc::AllContainersStats> = record_def<ipc::AllContainersStats>(
    "AllContainersStats", field("containers", &ipc::AllContainersStats::containers),
    field("total_cpu_percent", &ipc::AllContainersStats::total_cpu_percent),
    field("total_memory_usage", &ipc::AllContainersStats::total_memory_usage),
    field("total_memory_limit", &ipc::AllContainersStats::total_memory_limit),
    field("total_network_rx", &ipc::AllContainersStats::total_network_rx),
    field("total_network_tx", &ipc::AllContainersStats::total_network_tx),
    field("total_block_read", &ipc::AllContainersStats::total_block_read),
    field("total_block_write", &ipc::AllContainersStats::total_block_write));

// Compiled once, in container_stats.cpp.
#define TIDEWHARF_IPC_TYPES_CONTAINER_STATS_RECORDS(X) \
  X(ipc::ContainerStatsEntry) \
  X(ipc::AllContainersStats)
TIDEWHARF_IPC_TYPES_CONTAINER_STATS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
