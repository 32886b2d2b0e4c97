#pragma once

// Resource-threshold rules: a container's CPU or memory figure held beyond
// a limit for a whole window of the raw time series fires the rule. The
// sampler hands every host's stored batch here; each database step is one
// job on the database worker, the deliveries go out from the caller's task.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/alerts/delivery.hpp"
#include "core/alerts/silence.hpp"
#include "core/time_series/sampler.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::core::alerts {

inline constexpr std::int64_t kCoverageToleranceSeconds = 10;

enum class ThresholdMetric { Cpu, MemPercent };

// "cpu" or "mem_percent"; Validation "Unsupported resource threshold metric: <text>".
ThresholdMetric parse_threshold_metric(const std::string& text);
// ">" or ">="; Validation "Unsupported resource threshold operator: <text>".
std::string parse_threshold_operator(const std::string& text);

struct WindowSample {
  UtcTime at;
  double value = 0;
};

// The container's raw figures from now minus the duration to now, both
// included, oldest first.
std::vector<WindowSample> load_threshold_window(SQLite::Database& db, const std::string& host_id,
                                                const std::string& container_id, ThresholdMetric metric,
                                                std::int64_t duration_seconds, UtcTime now);
// No gap of more than 10 s at the start, between samples or at the end.
bool window_is_covered(std::vector<UtcTime> times, UtcTime start, UtcTime now);
// Every value beyond the threshold (">" strictly); none: false.
bool window_breaches_threshold(const ipc::ResourceThresholdParams& params, const std::vector<double>& values);

struct FiredThreshold {
  ipc::AlertRuleRecord rule;
  std::string container_id;
  std::vector<PreparedDelivery> deliveries;
  UtcTime now;
};

// The evaluation job: each enabled threshold rule fires at most once, for
// the first container of the batch in its scope whose window is covered
// and breached. Throws AlertError (one broken rule fails the whole job).
std::vector<FiredThreshold> handle_threshold_sample(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                    const std::vector<time_series::StatsSample>& batch,
                                                    const std::map<std::string, std::string>& projects, UtcTime now,
                                                    LocalMoment local);

// Container id to compose project of a host's containers. Throws.
using ComposeProjectLookup = std::function<boost::asio::awaitable<std::map<std::string, std::string>>(std::string)>;

class ThresholdHandler final : public time_series::SampleEvaluator {
 public:
  using LocalClock = std::function<LocalMoment()>;
  ThresholdHandler(std::shared_ptr<db::DbWorker> db, std::shared_ptr<const notifier::NotificationDispatcher> notifier,
                   ComposeProjectLookup compose_projects, LocalClock clock = local_moment_now);

  // Evaluates, delivers every firing, then records them in order. Throws
  // AlertError Other with the failing step's prefix.
  boost::asio::awaitable<void> handle_samples(std::string host_id, std::vector<time_series::StatsSample> batch) override;

 private:
  std::shared_ptr<db::DbWorker> db_;
  std::shared_ptr<const notifier::NotificationDispatcher> notifier_;
  ComposeProjectLookup compose_projects_;
  LocalClock clock_;
};

}  // namespace tidewharf::core::alerts
