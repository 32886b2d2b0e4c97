/*
 * Keeps a bounded map from host name to its facts, a generation serial and a last-touch stamp. A
 * caller takes a serial with acquire, does its work and gives the serial back to store, which
 * writes only if that generation is still current; reset starts a new one. The public methods take
 * the mutex, and now, next_serial and evict count on it being held already, so they must not lock
 * it again.
 */
#include "core/host_facts/host_facts.hpp"

#include <algorithm>

namespace tidewharf::core::host_facts {

HostFactsRegistry::Touch HostFactsRegistry::now() { return {std::chrono::steady_clock::now(), touch_counter_++}; }

// One counter serves all names, so a name that was evicted and added again gets a serial its
// earlier holders do not have.
std::uint64_t HostFactsRegistry::next_serial() { return serial_counter_++; }

void HostFactsRegistry::evict() {
  // Callers stamp the entry they add before calling this, so the newcomer is the newest and an
  // older name goes: the 65th name leaves 64.
  while (entries_.size() > kMaxHostFactNames) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.touched < b.second.touched;
    });
    entries_.erase(oldest);
  }
}

std::uint64_t HostFactsRegistry::acquire(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(name); it != entries_.end()) {
    it->second.touched = now();
    return it->second.serial;
  }
  const std::uint64_t serial = next_serial();
  entries_.emplace(name, Entry{serial, now(), {}});
  evict();
  return serial;
}

std::uint64_t HostFactsRegistry::reset(const std::string& name) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = next_serial();
  entries_[name] = Entry{serial, now(), {}};
  evict();
  return serial;
}

bool HostFactsRegistry::store(const std::string& name, RuntimeKind kind, std::uint64_t value, std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  // An evicted name is refused like an outdated serial; store does not insert it again.
  if (it == entries_.end() || it->second.serial != serial) return false;
  it->second.facts[kind] = value;
  it->second.touched = now();
  return true;
}

std::optional<std::uint64_t> HostFactsRegistry::load(const std::string& name, RuntimeKind kind) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  // The lookup counts as a use even when no fact of this kind exists, which delays the name's
  // eviction.
  it->second.touched = now();
  auto fact = it->second.facts.find(kind);
  if (fact == it->second.facts.end()) return std::nullopt;
  return fact->second;
}

HostFactsRegistry& HostFactsRegistry::global() {
  static HostFactsRegistry registry;
  return registry;
}

std::uint64_t acquire_host_facts(const std::string& name) { return HostFactsRegistry::global().acquire(name); }
void reset_host_facts(const std::string& name) { HostFactsRegistry::global().reset(name); }
bool store_host_fact(const std::string& name, RuntimeKind kind, std::uint64_t value, std::uint64_t serial) {
  return HostFactsRegistry::global().store(name, kind, value, serial);
}
std::optional<std::uint64_t> load_host_fact(const std::string& name, RuntimeKind kind) {
  return HostFactsRegistry::global().load(name, kind);
}

}  // namespace tidewharf::core::host_facts
