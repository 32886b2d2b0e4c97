/*
 * Adapts six backup commands to the wrapper signature the command table stores. Each coroutine
 * passes the shared state and the call on to the command of the same name, awaits it and hands
 * back text. Only backup_container adds an input, the journal folder.
 */
#include "gui/commands/backup/backup_wrappers.hpp"

#include "gui/commands/backup/backup.hpp"
#include "gui/commands/backup/backup_recovery.hpp"
#include "gui/state/app_data_dir.hpp"

namespace tidewharf::gui::commands::wrappers {

namespace asio = boost::asio;

// ctx.app is dereferenced, so it must not be null here.
asio::awaitable<std::string> backup_container(const CommandContext& ctx, Invocation& inv) {
  // No data folder, no record: the backup is not started.
  std::filesystem::path journal_dir = desktop_backup_journal_dir(state::app_data_dir_of(*ctx.app));
  // The path is moved because it is not used again.
  co_return (co_await commands::backup_container(ctx.state, inv, std::move(journal_dir))).dump();
}
asio::awaitable<std::string> restore_container(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::restore_container(ctx.state, inv)).dump();
}
asio::awaitable<std::string> inspect_backup_targets(const CommandContext& ctx, Invocation& inv) {
  co_return co_await commands::inspect_backup_targets(ctx.state, inv.args());
}
asio::awaitable<std::string> preview_backup(const CommandContext& ctx, Invocation& inv) {
  co_return co_await commands::preview_backup(ctx.state, inv.args());
}
asio::awaitable<std::string> probe_bind_mount_target(const CommandContext& ctx, Invocation& inv) {
  co_return co_await commands::probe_bind_mount_target(ctx.state, inv.args());
}
asio::awaitable<std::string> estimate_bind_mount_size(const CommandContext& ctx, Invocation& inv) {
  // The estimate is not text yet, so it becomes a JSON value before dump.
  co_return nlohmann::json(co_await commands::estimate_bind_mount_size(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::wrappers
