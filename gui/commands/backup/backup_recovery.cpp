#include "gui/commands/backup/backup_recovery.hpp"

#include <exception>
#include <string>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/resolver.hpp"
#include "gui/ipc/context.hpp"
#include "gui/ipc/saved_hosts.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace backup = core::backup;
namespace hr = core::host_resolver;

namespace {

std::shared_ptr<spdlog::logger> backup_recovery_log() { return platform::module_logger("tidewharf_lib::backups"); }

// The saved host's engine, its socket forwarded anew. The recovery never
// starts the WSL2 engine for a host that runs on it.
asio::awaitable<hr::DockerClient> forwarded_anew(state::AppState state, ipc::SavedHostReader& hosts,
                                                 std::string host_id) {
  const hr::HostTarget target = co_await hosts.load(std::move(host_id));
  ipc::Wsl2DaemonSteps steps;
  steps.start_daemon = []() -> asio::awaitable<std::uint16_t> {
    throw ipc::Wsl2StartError("wsl2 daemon: not started to undo an interrupted backup");
    co_return 0;
  };
  const hr::HostResolverEnv env = ipc::gui_resolver_env(state, std::move(steps));
  co_return co_await hr::resolve_host_client(target, env, /*state_only=*/true);
}

}  // namespace

std::filesystem::path desktop_backup_journal_dir(const std::filesystem::path& data_dir) {
  return data_dir / "backup-journal-desktop";
}

asio::awaitable<backup::RecordEngine> desktop_backup_engine(state::AppState state, std::filesystem::path data_dir,
                                                            backup::BackupJournalRecord record) {
  if (!record.engine) co_return backup::EngineNeverReachable{record.host_id};
  std::optional<std::string> failure;
  try {
    hr::DockerClient client = *record.engine;
    if (client.kind() == hr::DockerClient::Kind::Remote) {
      // An SSH connection is known by "user@address:port"; only a saved host
      // holds what it takes to connect again.
      if (!record.saved_host) co_return backup::EngineNeverReachable{client.name()};
      ipc::SavedHostReader hosts(std::move(data_dir));
      const bool saved = co_await hosts.saved(*record.saved_host);
      if (!saved) {
        co_return backup::EngineNeverReachable{client.name() + " (its saved host " + *record.saved_host +
                                               " is gone)"};
      }
      client = co_await forwarded_anew(state, hosts, *record.saved_host);
    }
    co_return co_await state::docker_for_client(state, std::move(client));
  } catch (const boost::system::system_error& e) {
    // The program's exit stops the recovery: that is no unreachable engine.
    if (e.code() == asio::error::operation_aborted) throw;
    failure = e.what();
  } catch (const std::exception& e) {
    // Whatever stops the engine now (an SSH server down, an engine not
    // answering, a database that cannot be read) leaves the record for the
    // next start.
    failure = e.what();
  }
  backup_recovery_log()->warn("interrupted backup {}: engine {} cannot be reached now ({})", record.job_id,
                              record.host_id, *failure);
  co_return backup::EngineNotReachedNow{};
}

asio::awaitable<void> recover_desktop_backups(std::shared_ptr<shell::AppHandle> app, state::AppState state) {
  std::filesystem::path data_dir;
  try {
    data_dir = app->app_data_dir();
  } catch (const shell::ShellPathError& e) {
    backup_recovery_log()->warn("interrupted backups not looked for: {}", e.what());
    co_return;
  }
  backup::InterruptedBackupEngine engine_of = [state, data_dir](const backup::BackupJournalRecord& record) {
    return desktop_backup_engine(state, data_dir, record);
  };
  co_await backup::recover_interrupted_backups(desktop_backup_journal_dir(data_dir), std::move(engine_of));
}

}  // namespace tidewharf::gui::commands
