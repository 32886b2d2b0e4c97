#pragma once

// The time-series sampler: every interval one pass over the sample host
// catalogue (the local engine and every observed saved host), one host at
// a time: reserve it, collect one sample per running container, store the
// batch and hand it to the threshold rules. A failing host is retried only
// after a growing back-off; a host another observer holds is skipped for
// the pass.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/engine/client.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/time_series/collector.hpp"
#include "core/time_series/sampler_config.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::core::time_series {

inline constexpr const char* kSamplerLogger = "tidewharf_core::time_series::sampler";

// A reserved host: its engine client and the reservation, released when
// the value is dropped.
struct SampledHost {
  engine::EngineClient client;
  std::shared_ptr<void> reservation;
};

class HostContextProvider {
 public:
  virtual ~HostContextProvider() = default;
  // None at once when the host is being observed or no permit is free.
  // Throws HostResolveError.
  virtual boost::asio::awaitable<std::optional<SampledHost>> host_context(host_resolver::HostTarget target) = 0;
};

// What the stored batch of a host is handed to (the threshold rules).
class SampleEvaluator {
 public:
  virtual ~SampleEvaluator() = default;
  virtual boost::asio::awaitable<void> handle_samples(std::string host_id, std::vector<StatsSample> batch) = 0;
};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct HostBackoff {
  std::uint32_t failures = 0;
  std::chrono::steady_clock::time_point retry_at{};
};
using BackoffMap = std::map<std::string, HostBackoff>;

// 60 s doubled per earlier failure, at most 900 s; counts the failure.
std::chrono::seconds record_host_failure(BackoffMap& backoff, const std::string& host_id,
                                         std::chrono::steady_clock::time_point now);

struct SamplerDeps {
  std::shared_ptr<HostContextProvider> hosts;
  std::shared_ptr<db::DbWorker> db;
  std::filesystem::path data_dir;
  SamplerConfig config;
  std::shared_ptr<SampleEvaluator> evaluator;  // none: no hand-off
  MonotonicClock monotonic = std::chrono::steady_clock::now;
};

// One host's sampling: none when the host was busy. Throws HostSampleError.
class HostSampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
boost::asio::awaitable<bool> sample_and_check_thresholds(const SamplerDeps& deps, host_resolver::HostTarget target,
                                                         CpuBaselineMap& baselines);

// One pass over the catalogue; the back-off and baseline memory live
// across passes. Returns early once `stop` is cancelled (between hosts).
struct SamplerMemory {
  BackoffMap backoff;
  std::map<std::string, CpuBaselineMap> baselines;
};
boost::asio::awaitable<void> run_sampling_pass(const SamplerDeps& deps, SamplerMemory& memory,
                                               const async::CancelToken& stop);

// The task body: a pass one interval after the start and every interval
// after (missed ticks come back to back) until `stop` is cancelled.
boost::asio::awaitable<void> run_time_series_sampler(SamplerDeps deps, async::CancelToken stop);

}  // namespace tidewharf::core::time_series
