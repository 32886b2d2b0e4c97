#pragma once

// Small per-host facts (the host's memory total, by engine kind) kept across
// requests, so a request whose engine information fails can fall back to the
// last value seen. Each name has a generation serial: a request that began
// before the host's connection was replaced holds the old serial, and its
// late store is refused.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::host_facts {

using host_resolver::RuntimeKind;

inline constexpr std::size_t kMaxHostFactNames = 64;

class HostFactsRegistry {
 public:
  // The name's serial; a new name gets a fresh one and empty facts.
  std::uint64_t acquire(const std::string& name);
  // A fresh serial for the name, its facts cleared (inserted when absent).
  std::uint64_t reset(const std::string& name);
  // Sets the fact when the name is present under `serial`; false otherwise.
  bool store(const std::string& name, RuntimeKind kind, std::uint64_t value, std::uint64_t serial);
  std::optional<std::uint64_t> load(const std::string& name, RuntimeKind kind);

  // The process-wide registry.
  static HostFactsRegistry& global();

 private:
  struct Touch {
    std::chrono::steady_clock::time_point at;
    std::uint64_t order = 0;  // breaks ties of equal clock readings
    auto operator<=>(const Touch&) const = default;
  };
  struct Entry {
    std::uint64_t serial = 0;
    Touch touched;
    std::map<RuntimeKind, std::uint64_t> facts;
  };

  Touch now();
  std::uint64_t next_serial();
  void evict();

  std::mutex mutex_;
  std::uint64_t serial_counter_ = 0;  // advanced under mutex_
  std::uint64_t touch_counter_ = 0;
  std::map<std::string, Entry> entries_;
};

std::uint64_t acquire_host_facts(const std::string& name);
void reset_host_facts(const std::string& name);
bool store_host_fact(const std::string& name, RuntimeKind kind, std::uint64_t value, std::uint64_t serial);
std::optional<std::uint64_t> load_host_fact(const std::string& name, RuntimeKind kind);

// One request's view: its host and engine kind, on the process-wide registry.
struct HostFactHandle {
  std::string name;
  RuntimeKind kind = RuntimeKind::Unknown;

  bool store(std::uint64_t value, std::uint64_t serial) const { return store_host_fact(name, kind, value, serial); }
  std::optional<std::uint64_t> load() const { return load_host_fact(name, kind); }
};

}  // namespace tidewharf::core::host_facts
