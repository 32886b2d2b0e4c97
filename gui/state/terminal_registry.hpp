#pragma once

// The container terminals' registry as the application state holds it:
// live sessions by id, retained sessions by generation, and the counters the
// exit path reads. Guarded by one thread mutex, held only for bookkeeping.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tidewharf::gui::state {

struct TerminalSession {
  std::string id;
  std::uint64_t generation = 0;
};

// A reaper task of one retained generation.
struct ReaperHandle {
  std::shared_ptr<void> task;
};

struct TerminalRegistry {
  // Exposed so tests can shorten them.
  std::chrono::milliseconds shutdown_timeout{12'000};
  std::chrono::milliseconds close_timeout{8'000};
  std::map<std::string, std::shared_ptr<TerminalSession>> sessions;
  std::map<std::uint64_t, std::shared_ptr<TerminalSession>> sessions_by_generation;
  std::map<std::uint64_t, ReaperHandle> reapers;
  std::uint64_t last_generation = 0;
  std::size_t in_flight_opens = 0;
  bool shutting_down = false;
};

TerminalRegistry new_terminal_registry();

}  // namespace tidewharf::gui::state
