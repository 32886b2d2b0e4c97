#pragma once

// The process-wide per-host statistics state: each host's memory total per
// engine kind and, for Podman hosts, the previous CPU sample per container.
// One lock guards it, never held across a wait. At most kMaxHosts entries:
// the least recently used is dropped. Every entry has a generation; a store
// made under an older generation (the host was reset in between) is refused.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/container/stats_sample.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::container {

struct PreviousCpuSample {
  CpuStats cpu_stats;
  std::string read;
};

struct HostStatsEntry {
  std::chrono::steady_clock::time_point last_used;
  std::uint64_t generation = 0;
  std::map<host_resolver::EngineKind, std::uint64_t> mem_totals;
  std::map<std::string, PreviousCpuSample> previous_cpu;
};

class HostStatsRegistry {
 public:
  static constexpr std::size_t kMaxHosts = 64;

  // The one registry of the process.
  static HostStatsRegistry& instance();

  // The host's generation; creates the entry when missing.
  std::uint64_t update(const std::string& host_id);
  // A fresh generation and empty state for the host.
  void reset(const std::string& host_id);
  std::optional<std::uint64_t> mem_total(const std::string& host_id, host_resolver::EngineKind kind);
  // False (and nothing stored) unless the entry's generation is `generation`.
  bool store_mem_total(const std::string& host_id, host_resolver::EngineKind kind, std::uint64_t value,
                       std::uint64_t generation);
  // Runs `f` on the entry under the lock when it exists with that generation.
  void with_entry(const std::string& host_id, std::uint64_t generation, const std::function<void(HostStatsEntry&)>& f);

  std::size_t size();

 private:
  HostStatsEntry& create(const std::string& host_id);

  std::mutex mutex_;
  std::map<std::string, HostStatsEntry> entries_;
  std::uint64_t next_generation_ = 1;
};

}  // namespace tidewharf::core::container
