#pragma once

// The alerts events worker: one engine event stream per host of the sample
// host catalogue (the local engine and every observed saved host), each
// event handed to the container event rules. The watched set follows the
// catalogue, compared at start and 5 s after each comparison ends.

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/alerts/event_rules.hpp"
#include "core/alerts/threshold.hpp"
#include "core/notifier/transports.hpp"
#include "daemon/context.hpp"
#include "daemon/workers.hpp"

namespace tidewharf::daemon {

// The alert engine's shared handles, built once at start-up; the sampler's
// threshold rules take the same dispatcher and database handle.
struct AlertEngineDeps {
  std::filesystem::path data_dir;
  DbHandle db;
  std::shared_ptr<const core::notifier::NotificationDispatcher> dispatcher;
  std::shared_ptr<core::alerts::RestartSource> restarts;
  std::shared_ptr<core::alerts::ContainerEventHandler> handler;
  // The sampler's evaluator: the same database handle and dispatcher, and
  // the hosts' compose projects.
  std::shared_ptr<core::alerts::ThresholdHandler> threshold;
};

// One dispatcher (with the desktop program's relay) and one restart source
// of an hour's retention, shared by the event and the threshold rules. The
// daemon builds it once at start-up and hands it to both workers.
AlertEngineDeps build_alert_engine_deps(const DaemonContext& context);

struct AlertsWorkerTiming {
  std::chrono::milliseconds reconcile_interval = std::chrono::seconds(5);
};

std::unique_ptr<BackgroundWorker> start_alerts_events_worker(const WorkerStart& start, AlertEngineDeps deps,
                                                              AlertsWorkerTiming timing = {});

// The factory of WorkerSlot::AlertsEvents, over the start's alert engine.
WorkerFactory alerts_events_worker_factory();

}  // namespace tidewharf::daemon
