#pragma once

// Timing repeated front-end command calls: the mean and the median of the
// calls' times in microseconds, after unmeasured warm-up calls.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/command_runtime.hpp"

namespace tidewharf::bench {

// The mean wall time in milliseconds of `runs` calls of `once`, after
// `warm_up` unmeasured calls; `marked` runs between the warm-up and the
// timed calls (a memory mark, say).
template <class F, class Mark>
double mean_ms(int runs, F once, int warm_up, Mark marked) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < warm_up; ++i) once();
  marked();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) once();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
}

template <class F>
double mean_ms(int runs, F once, int warm_up = 1) {
  return mean_ms(runs, std::move(once), warm_up, [] {});
}

// (mean, median) of the times.
inline std::pair<double, double> mean_median(std::vector<double> us) {
  double total = 0;
  for (double v : us) total += v;
  std::sort(us.begin(), us.end());
  const std::size_t m = us.size();
  return {total / static_cast<double>(m), m % 2 ? us[m / 2] : (us[m / 2 - 1] + us[m / 2]) / 2};
}

// The times in microseconds of `calls` calls of the command, after
// `warm_up` others.
inline std::vector<double> command_call_times(testing::CommandRuntime& handler, const std::string& command,
                                              const nlohmann::json& args, int calls, int warm_up = 20) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < warm_up; ++i) handler.resolved_text(command, args);
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    handler.resolved_text(command, args);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return us;
}

// Each time as "<label> <seconds>", a line each, as curl's timings are read
// beside them (bench_rounds_beside_curl in engine.sh).
inline void print_call_seconds(const char* label, const std::vector<double>& us) {
  for (const double t : us) std::printf("%s %.6f\n", label, t / 1e6);
}

// (mean, median) of `calls` calls of the command, after `warm_up` others.
inline std::pair<double, double> time_command_calls(testing::CommandRuntime& handler, const std::string& command,
                                                    const nlohmann::json& args, int calls, int warm_up = 20) {
  return mean_median(command_call_times(handler, command, args, calls, warm_up));
}

}  // namespace tidewharf::bench
