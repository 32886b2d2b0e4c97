/*
 * Runs the recovery of interrupted backups as a background worker that can be stopped. The
 * worker's constructor spawns a coroutine that races the recovery against a stop signal and fires
 * a done signal afterwards, which join waits for. The recovery itself is core/backup's, given the
 * journal folder and a callback that finds the engine for each record. That callback sorts hosts
 * into reachable, not reachable now and never reachable again.
 */
#include "daemon/backup_recovery.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/spawn.hpp"
#include "core/backup/backup_journal.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "daemon/adapters/host_resolution.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace backup = core::backup;
namespace streaming = core::streaming;

std::shared_ptr<spdlog::logger> recovery_log() { return platform::module_logger("tidewharf_daemon::backups"); }

asio::awaitable<void> wait_for_recovery_stop(streaming::CancelReceiver& stop) { co_await stop.wait(); }

asio::awaitable<void> run_backup_recovery(DaemonContext context, streaming::CancelReceiver stop,
                                          streaming::CancelSender done) {
  using namespace asio::experimental::awaitable_operators;
  // The operator ends when one side finishes and cancels the other, but resumes only after both
  // have ended. So done fires once the recovery is no longer running, whether it finished or was
  // stopped.
  co_await (recover_interrupted_backups(std::move(context)) || wait_for_recovery_stop(stop));
  done.fire();
}

class BackupRecoveryWorker final : public BackgroundWorker {
 public:
  // Both signals must exist before the spawn, which moves the stop receiver and the done sender
  // into the coroutine. The worker keeps the opposite ends. The context is cloned because the
  // coroutine outlives this call.
  explicit BackupRecoveryWorker(const WorkerStart& start)
      : stop_(streaming::make_cancel_signal(start.executor)), done_(streaming::make_cancel_signal(start.executor)) {
    core::async::spawn_logged(start.executor,
                              run_backup_recovery(clone_daemon_context(start.context), std::move(stop_.receiver),
                                                  std::move(done_.sender)),
                              "interrupted backup recovery");
  }
  // Only asks for the stop; join must follow to know that the recovery has ended.
  void request_stop() override { stop_.sender.fire(); }
  asio::awaitable<void> join() override { co_await done_.receiver.wait(); }

 private:
  streaming::CancelSignal stop_;
  streaming::CancelSignal done_;
};

}  // namespace

std::filesystem::path backup_journal_dir(const DaemonContext& context) { return context.data_dir() / "backup-journal"; }

namespace {

// The engine of a record's host, resolved without starting the WSL2 engine;
// not now (logged) when the host cannot be reached now, never again when it
// is no longer saved (nothing else tells how to reach it).
asio::awaitable<backup::RecordEngine> daemon_backup_engine(DaemonContext context, std::string host_id,
                                                           std::string job_id) {
  std::optional<std::string> failure;
  try {
    // Checked before loading, so that a deleted host is told apart from one that merely fails to
    // resolve.
    const bool saved = co_await adapters::host_is_saved(context, host_id);
    if (!saved) co_return backup::EngineNeverReachable{host_id + " (no longer a saved host)"};
    auto host = co_await adapters::open_db_and_load_host(context, host_id);
    auto engine = co_await adapters::resolve_host_via_db(context, std::move(host));
    co_return std::move(engine.engine);
  } catch (const core::host_resolver::HostResolveError& e) {
    failure = e.what();
  }
  // Reached only after a HostResolveError, so failure is set here; other exceptions leave the
  // coroutine.
  recovery_log()->warn("interrupted backup {}: host {} cannot be reached now ({})", job_id, host_id, *failure);
  co_return backup::EngineNotReachedNow{};
}

}  // namespace

asio::awaitable<void> recover_interrupted_backups(DaemonContext context) {
  const auto folder = backup_journal_dir(context);
  // The callback owns a copy of the context and gives each lookup its own clone. The record's ids
  // are passed as string values, so the lookup holds no reference to the record.
  backup::InterruptedBackupEngine engine_of = [context](const backup::BackupJournalRecord& record) {
    return daemon_backup_engine(clone_daemon_context(context), record.host_id, record.job_id);
  };
  co_await backup::recover_interrupted_backups(folder, std::move(engine_of));
}

WorkerFactory backup_recovery_factory() {
  return [](const WorkerStart& start) { return std::make_unique<BackupRecoveryWorker>(start); };
}

}  // namespace tidewharf::daemon
