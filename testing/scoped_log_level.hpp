#pragma once

#include <spdlog/spdlog.h>

namespace tidewharf::testing {

// Sets the global log level for a scope and puts back the one before,
// however the test ends: tests that run in one process after it then see
// the level they expect.
class ScopedLogLevel {
 public:
  explicit ScopedLogLevel(spdlog::level::level_enum during) : before_(spdlog::get_level()) {
    spdlog::set_level(during);
  }
  ~ScopedLogLevel() { spdlog::set_level(before_); }
  ScopedLogLevel(const ScopedLogLevel&) = delete;
  ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

 private:
  spdlog::level::level_enum before_;
};

}  // namespace tidewharf::testing
