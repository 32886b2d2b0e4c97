#pragma once

// The process's peak resident memory, for the benchmarks that report its
// growth over a run.

#include <sys/resource.h>

namespace tidewharf::bench {

// In kB, as the system counts it.
inline long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace tidewharf::bench
