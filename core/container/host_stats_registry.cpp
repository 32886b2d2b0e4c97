/*
 * Keeps statistics state per host in one map, guarded by one lock. A caller gets a generation from
 * update, works without the lock, and hands that generation back when it stores. Generations come
 * from one counter shared by all hosts, so an entry that was reset, or dropped and created again,
 * refuses the old number.
 */
#include "core/container/host_stats_registry.hpp"

#include <algorithm>

namespace tidewharf::core::container {

HostStatsRegistry& HostStatsRegistry::instance() {
  static HostStatsRegistry registry;
  return registry;
}

// Callers hold mutex_ already; locking it here again would deadlock. The returned reference may be
// used only while they keep the lock.
HostStatsEntry& HostStatsRegistry::create(const std::string& host_id) {
  auto& entry = entries_[host_id];
  entry = HostStatsEntry{};
  entry.generation = next_generation_++;
  // Stamped before the eviction, as a default time point would rank the new entry as the oldest.
  // With 64 hosts present, a 65th makes the loop drop one.
  entry.last_used = std::chrono::steady_clock::now();
  while (entries_.size() > kMaxHosts) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; });
    entries_.erase(oldest);
  }
  return entries_.at(host_id);
}

std::uint64_t HostStatsRegistry::update(const std::string& host_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(host_id);
  if (it == entries_.end()) return create(host_id).generation;
  it->second.last_used = std::chrono::steady_clock::now();
  return it->second.generation;
}

void HostStatsRegistry::reset(const std::string& host_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(host_id);
  if (it == entries_.end()) {
    create(host_id);
    return;
  }
  // If update gave 5 and this sets 6, a store still carrying 5 returns false and cannot refill the
  // cleared maps.
  it->second.generation = next_generation_++;
  it->second.mem_totals.clear();
  it->second.previous_cpu.clear();
  it->second.last_used = std::chrono::steady_clock::now();
}

std::optional<std::uint64_t> HostStatsRegistry::mem_total(const std::string& host_id, host_resolver::EngineKind kind) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(host_id);
  if (it == entries_.end()) return std::nullopt;
  it->second.last_used = std::chrono::steady_clock::now();
  auto m = it->second.mem_totals.find(kind);
  if (m == it->second.mem_totals.end()) return std::nullopt;
  return m->second;
}

bool HostStatsRegistry::store_mem_total(const std::string& host_id, host_resolver::EngineKind kind, std::uint64_t value,
                                        std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(host_id);
  if (it == entries_.end() || it->second.generation != generation) return false;
  it->second.mem_totals[kind] = value;
  it->second.last_used = std::chrono::steady_clock::now();
  return true;
}

void HostStatsRegistry::with_entry(const std::string& host_id, std::uint64_t generation,
                                   const std::function<void(HostStatsEntry&)>& f) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(host_id);
  if (it == entries_.end() || it->second.generation != generation) return;
  // f must not call the registry, whose mutex is not recursive, nor keep the reference after it
  // returns.
  f(it->second);
}

std::size_t HostStatsRegistry::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tidewharf::core::container
