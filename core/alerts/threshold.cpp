/*
 * Finds containers whose stored CPU or memory figures stayed beyond a rule's limit for a whole
 * window, sends the alerts and records the firings. handle_samples drives it: a database job
 * probes for compose rules, the compose lookup runs if needed, a second job evaluates, the
 * deliveries go out, and then one job per firing records it. The batch only names the containers
 * to look at; the figures come from stats_samples_raw, so a batch has to be stored before it is
 * handed over. One reading of the clock serves the window, the event time and the cooldown cutoff.
 */
#include "core/alerts/threshold.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>

#include "core/alerts/db_step.hpp"
#include "core/alerts/event_rules.hpp"
#include "core/alerts/scope.hpp"
#include "core/db/worker.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "json/record.hpp"
#include "json/record_error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::alerts {
namespace {

std::shared_ptr<spdlog::logger> threshold_log() {
  return platform::module_logger("tidewharf_core::alerts::threshold_handler");
}

// A column name cannot be bound as a parameter, so load_threshold_window splices this into its
// SQL; it must stay one of these fixed literals.
const char* metric_column(ThresholdMetric metric) {
  return metric == ThresholdMetric::Cpu ? "cpu_percent" : "mem_percent";
}

// Turns a JSON failure into an AlertError, which threshold_step can prefix; it has no handler for
// json::Error.
ipc::ResourceThresholdParams decode_threshold_params(const ipc::AlertRuleRecord& rule) {
  try {
    return json::read_value<ipc::ResourceThresholdParams>(rule.params);
  } catch (const json::Error& e) {
    throw AlertError::json(e.what());
  }
}

// A DB call's failure as the handling's error with its step's prefix.
template <class F>
boost::asio::awaitable<db::DbWorker::Result<F>> threshold_step(db::DbWorker& worker, const char* prefix, F job) {
  try {
    auto op = worker.run(std::move(job));
    co_return co_await std::move(op);
  } catch (const AlertError& e) {
    // what() already carries the inner category, so a bad metric reads "alert error: alert
    // threshold prepare failed: alert validation: Unsupported resource threshold metric: ...".
    throw AlertError::other(std::string(prefix) + e.what());
  } catch (const db::DbWorkerError& e) {
    throw AlertError::other(std::string(prefix) + e.what());
  }
}

}  // namespace

ThresholdMetric parse_threshold_metric(const std::string& text) {
  if (text == "cpu") return ThresholdMetric::Cpu;
  if (text == "mem_percent") return ThresholdMetric::MemPercent;
  throw AlertError::validation("Unsupported resource threshold metric: " + text);
}

std::string parse_threshold_operator(const std::string& text) {
  if (text == ">" || text == ">=") return text;
  throw AlertError::validation("Unsupported resource threshold operator: " + text);
}

std::vector<WindowSample> load_threshold_window(SQLite::Database& db, const std::string& host_id,
                                                const std::string& container_id, ThresholdMetric metric,
                                                std::int64_t duration_seconds, UtcTime now) {
  // A window reaching before the epoch holds no sample earlier than it.
  const UtcTime start = std::max(time_minus_seconds(now, duration_seconds), UtcTime{});
  return with_db([&] {
    SQLite::Statement q(db, std::string("SELECT ts, ") + metric_column(metric) +
                                " FROM stats_samples_raw WHERE host_id = ?1 AND container_id = ?2 AND ts >= ?3 AND "
                                "ts <= ?4 ORDER BY ts ASC");
    q.bind(1, host_id);
    q.bind(2, container_id);
    // The bounds go in as text in the stored form, so range and order hold only if ts is written
    // in that form too.
    q.bind(3, stored_time_text(start));
    q.bind(4, stored_time_text(now));
    std::vector<WindowSample> window;
    while (q.executeStep()) window.push_back({parse_db_timestamp(q.getColumn(0).getString()), q.getColumn(1).getDouble()});
    return window;
  });
}

// Takes a copy because it sorts. With start 10:00:00 and now 10:01:00, samples every 10 s from
// 10:00:10 to 10:00:50 cover the window, since a gap of exactly 10 s passes; a first sample at
// 10:00:11 fails it. One sample is enough for a 5 s window.
bool window_is_covered(std::vector<UtcTime> times, UtcTime start, UtcTime now) {
  if (times.empty()) return false;
  std::sort(times.begin(), times.end());
  constexpr auto tolerance = std::chrono::seconds(kCoverageToleranceSeconds);
  if (times.front() - start > tolerance || now - times.back() > tolerance) return false;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > tolerance) return false;
  }
  return true;
}

// With values 95, 90 and 97 against a threshold of 90, ">=" breaches and ">" does not, because of
// the single 90.
bool window_breaches_threshold(const ipc::ResourceThresholdParams& params, const std::vector<double>& values) {
  // all_of is true for an empty range, so without this an empty window would breach.
  if (values.empty()) return false;
  // A NaN compares false, so it never breaches.
  if (params.op == ">=") return std::all_of(values.begin(), values.end(), [&](double v) { return v >= params.threshold; });
  if (params.op == ">") return std::all_of(values.begin(), values.end(), [&](double v) { return v > params.threshold; });
  // An unknown operator never breaches and does not throw, unlike an unknown metric, which
  // parse_threshold_metric rejects during evaluation.
  return false;
}

std::vector<FiredThreshold> handle_threshold_sample(SQLite::Database& db, const notifier::NotificationDispatcher& notifier,
                                                    const std::vector<time_series::StatsSample>& batch,
                                                    const std::map<std::string, std::string>& projects, UtcTime now,
                                                    LocalMoment local) {
  std::vector<FiredThreshold> fired;
  for (auto& rule : select_alert_rules(db)) {
    if (!rule.enabled || rule.kind != ipc::AlertRuleKind::ResourceThreshold) continue;
    // A silenced rule is still marked as evaluated, while one in cooldown is skipped without that
    // mark.
    if (rule_is_silenced(rule.silence_windows, local)) {
      record_rule_evaluated(db, rule.id, now);
      continue;
    }
    if (in_cooldown(read_rule_evaluation_state(db, rule.id), rule, now)) continue;
    const auto params = decode_threshold_params(rule);
    const ThresholdMetric metric = parse_threshold_metric(params.metric);
    const UtcTime start = time_minus_seconds(now, params.duration_seconds);
    const time_series::StatsSample* breaching = nullptr;
    for (const auto& sample : batch) {
      if (!scope_matches_container(rule, sample.container_id, projects)) continue;
      const auto window = load_threshold_window(db, sample.host_id, sample.container_id, metric, params.duration_seconds, now);
      std::vector<UtcTime> times;
      std::vector<double> values;
      for (const auto& w : window) times.push_back(w.at), values.push_back(w.value);
      if (!window_is_covered(std::move(times), start, now) || !window_breaches_threshold(params, values)) continue;
      breaching = &sample;
      break;
    }
    if (!breaching) {
      record_rule_evaluated(db, rule.id, now);
      continue;
    }
    // Has to come before the next line, which moves the rule away.
    auto deliveries = prepare_rule_deliveries(db, notifier, rule);
    fired.push_back(FiredThreshold{std::move(rule), breaching->container_id, std::move(deliveries), now});
  }
  return fired;
}

// The notifier and the clock must be set, since handle_samples uses them unchecked; a null db is
// reported as an error, and an empty compose lookup just leaves the project map empty.
ThresholdHandler::ThresholdHandler(std::shared_ptr<db::DbWorker> db,
                                   std::shared_ptr<const notifier::NotificationDispatcher> notifier,
                                   ComposeProjectLookup compose_projects, LocalClock clock)
    : db_(std::move(db)), notifier_(std::move(notifier)), compose_projects_(std::move(compose_projects)), clock_(std::move(clock)) {}

boost::asio::awaitable<void> ThresholdHandler::handle_samples(std::string host_id,
                                                              std::vector<time_series::StatsSample> batch) {
  if (!db_) throw AlertError::other("alert threshold compose probe failed: database worker stopped");
  // Spares the compose lookup when no rule has that scope; a disabled rule still counts here.
  auto probing = threshold_step(*db_, "alert threshold compose probe failed: ", [](SQLite::Database& c) {
    const auto rules = select_alert_rules(c);
    return std::any_of(rules.begin(), rules.end(), [](const auto& r) { return r.scope == ipc::AlertScope::ComposeProject; });
  });
  const bool has_compose_rules = co_await std::move(probing);

  std::map<std::string, std::string> projects;
  if (has_compose_rules && compose_projects_) {
    try {
      auto lookup = compose_projects_(host_id);
      projects = co_await std::move(lookup);
    } catch (const std::exception& e) {
      // A failed lookup is not fatal: the evaluation goes on with an empty map, so rules of other
      // scopes can still fire.
      threshold_log()->warn("alerts compose lookup failed; ComposeProject rules skipped; host={} error={}", host_id,
                            e.what());
    }
  }

  const UtcTime now = scheduler::system_utc_now();
  const LocalMoment local = clock_();
  // The job copies batch, projects and the times but reaches the notifier through this, so the
  // handler must stay alive until the job ends.
  auto evaluating = threshold_step(*db_, "alert threshold prepare failed: ",
                                   [this, batch, projects, now, local](SQLite::Database& c) {
                                     return handle_threshold_sample(c, *notifier_, batch, projects, now, local);
                                   });
  std::vector<FiredThreshold> fired = co_await std::move(evaluating);

  std::vector<std::vector<std::string>> delivered(fired.size());
  for (std::size_t i = 0; i < fired.size(); ++i) {
    // Only the deliveries are moved out; the rule and the container id are needed again for the
    // event.
    auto sending = deliver_prepared(*notifier_, std::move(fired[i].deliveries), alert_title(fired[i].rule),
                                    "Threshold breached on container " + fired[i].container_id, "alerts threshold");
    delivered[i] = co_await std::move(sending);
  }

  for (std::size_t i = 0; i < fired.size(); ++i) {
    const auto& rule = fired[i].rule;
    ipc::AlertEventRecord event{host_resolver::random_uuid_v4(), rule.id, host_id, event_time_text(now),
                                nlohmann::json{{"kind", "ResourceThreshold"}, {"containerId", fired[i].container_id}},
                                std::move(delivered[i])};
    // With a cooldown of 600 s and now at 12:00:00 the cutoff is 11:50:00; with 0 it is now
    // itself.
    const UtcTime cutoff = time_minus_seconds(now, rule.cooldown_seconds);
    // Each firing is its own job, so a failure leaves the earlier ones recorded and ends the
    // handling before the later ones.
    auto recording = threshold_step(*db_, "alert threshold claim+record failed: ",
                                    [event = std::move(event), now, cutoff](SQLite::Database& c) {
                                      record_claimed_firing(c, event, now, cutoff);
                                    });
    co_await std::move(recording);
  }
}

}  // namespace tidewharf::core::alerts
