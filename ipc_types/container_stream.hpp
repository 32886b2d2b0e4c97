#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// One line of a container's log: the answer of fetch_logs is an array of
// these, and each follow_logs data frame carries one.
struct LogLine {
  std::string stream;                    // "stdout" or "stderr"
  std::optional<std::string> timestamp;  // the engine's time, when asked for
  std::string line;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// One statistics sample of one container (a follow_stats data frame).
struct StatsSnapshot {
  std::string timestamp;  // UTC, RFC 3339
  double cpu_percent = 0;
  std::uint64_t memory_usage_bytes = 0;
  std::uint64_t memory_limit_bytes = 0;
  double memory_percent = 0;
  std::uint64_t network_rx_bytes = 0;
  std::uint64_t network_tx_bytes = 0;
  std::uint64_t block_read_bytes = 0;
  std::uint64_t block_write_bytes = 0;
  std::uint64_t pids = 0;

  friend bool operator==(const StatsSnapshot&, const StatsSnapshot&) = default;
};

// The value form of a log line: sorted keys, an absent timestamp as null.
nlohmann::json log_line_to_json_value(const LogLine& line);

// Append the compact text (table order; absent timestamp and non-finite
// figures as null) to the sink.
void write_log_line_json(const LogLine& line, std::string& sink);
void write_stats_snapshot_json(const StatsSnapshot& snapshot, std::string& sink);

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::LogLine> = record_def<ipc::LogLine>(
    "LogLine", field("stream", &ipc::LogLine::stream), field("timestamp", &ipc::LogLine::timestamp),
    field("line", &ipc::LogLine::line));

template <>
inline constexpr auto record<ipc::StatsSnapshot> = record_def<ipc::StatsSnapshot>(
    "StatsSnapshot", field("timestamp", &ipc::StatsSnapshot::timestamp),
    field("cpuPercent", &ipc::StatsSnapshot::cpu_percent),
    field("memoryUsageBytes", &ipc::StatsSnapshot::memory_usage_bytes),
    field("memoryLimitBytes", &ipc::StatsSnapshot::memory_limit_bytes),
    field("memoryPercent", &ipc::StatsSnapshot::memory_percent),
    field("networkRxBytes", &ipc::StatsSnapshot::network_rx_bytes),
    field("networkTxBytes", &ipc::StatsSnapshot::network_tx_bytes),
    field("blockReadBytes", &ipc::StatsSnapshot::block_read_bytes),
    field("blockWriteBytes", &ipc::StatsSnapshot::block_write_bytes),
    field("pids", &ipc::StatsSnapshot::pids));

// Compiled once, in container_stream.cpp.
#define TIDEWHARF_IPC_TYPES_CONTAINER_STREAM_RECORDS(X) \
  X(ipc::LogLine) \
  X(ipc::StatsSnapshot)
TIDEWHARF_IPC_TYPES_CONTAINER_STREAM_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
