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
  co_await (recover_interrupted_backups(std::move(context)) || wait_for_recovery_stop(stop));
  done.fire();
}

class BackupRecoveryWorker final : public BackgroundWorker {
 public:
  explicit BackupRecoveryWorker(const WorkerStart& start)
      : stop_(streaming::make_cancel_signal(start.executor)), done_(streaming::make_cancel_signal(start.executor)) {
    core::async::spawn_logged(start.executor,
                              run_backup_recovery(clone_daemon_context(start.context), std::move(stop_.receiver),
                                                  std::move(done_.sender)),
                              "interrupted backup recovery");
  }
  void request_stop() override { stop_.sender.fire(); }
  asio::awaitable<void> join() override { co_await done_.receiver.wait(); }

 private:
  streaming::CancelSignal stop_;
  streaming::CancelSignal done_;
};

}  // namespace

std::filesystem::path backup_journal_dir(const DaemonContext& context) { return context.data_dir() / "backup-journal"; }

asio::awaitable<void> recover_interrupted_backups(DaemonContext context) {
  const auto folder = backup_journal_dir(context);
  const auto records = backup::read_interrupted_backups(folder);
  for (const auto& record : records) {
    recovery_log()->info("undoing interrupted backup {} of container {} on host {}", record.job_id,
                         record.container_id, record.host_id);
    std::optional<core::host_resolver::CallEngine> engine;
    try {
      auto host = co_await adapters::open_db_and_load_host(context, record.host_id);
      engine = co_await adapters::resolve_host_via_db(context, std::move(host));
    } catch (const core::host_resolver::HostResolveError& e) {
      recovery_log()->warn("interrupted backup {}: host {} cannot be reached now ({}); its engine steps wait for the "
                           "next start",
                           record.job_id, record.host_id, e.what());
    }
    if (!engine) {
      backup::undo_interrupted_backup_files(record);
      continue;
    }
    co_await backup::undo_interrupted_backup(engine->engine, record);
    backup::forget_interrupted_backup(folder, record.job_id);
  }
}

WorkerFactory backup_recovery_factory() {
  return [](const WorkerStart& start) { return std::make_unique<BackupRecoveryWorker>(start); };
}

}  // namespace tidewharf::daemon
