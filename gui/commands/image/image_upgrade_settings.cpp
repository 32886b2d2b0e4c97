/*
 * Reads and writes settings that live in two places: the default channels in the desktop database
 * and the check interval in a scheduler task of the daemon. Both commands end in
 * upgrade_settings_answer, which joins the channels given to it with the interval read from the
 * daemon at that moment. An update writes the channels first and the interval second, with no
 * transaction across the two, so a refused interval leaves the new channels stored.
 */
#include "gui/commands/image/image_upgrade_settings.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/async/async_mutex.hpp"
#include "core/error/command_error.hpp"
#include "core/image_upgrade/repository.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/homelab/homelab_forward.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/services/image_upgrade/records.hpp"

namespace tidewharf::gui::commands::image_upgrade_commands {

namespace asio = boost::asio;
namespace iu = core::image_upgrade;
namespace views = services::image_upgrade;
using core::error::CommandError;

namespace {

// What the daemon reports when it has no task, or its task runs by cron.
constexpr std::int64_t kDefaultUpgradeIntervalSeconds = 21600;

// Held by an update from its look-up of the task to its re-read, so that
// updates of this process never both create a task.
core::async::AsyncMutex& upgrade_interval_lock() {
  // A function-local static is created once, on first use, even when several threads arrive
  // together, and is then shared by all updates of the process.
  static core::async::AsyncMutex lock;
  return lock;
}

// Rewords a store failure as "<context>: <store error>", so the caller's text tells a first read
// from the reload after an update.
std::vector<std::string> load_upgrade_channels(SQLite::Database& db, const char* context) {
  try {
    return iu::load_default_channels(db);
  } catch (const iu::ImageUpgradeError& e) {
    throw CommandError::other(std::string(context) + ": " + e.what());
  }
}

// The daemon's one task of image-upgrade checks, if it has one.
asio::awaitable<std::optional<ipc::SchedulerTaskRecord>> find_image_upgrade_task(const state::AppState& state) {
  constexpr auto route = homelab_routes::list_scheduler_tasks;
  std::string body = homelab_body_text(route, ipc::ListSchedulerTasksParams{});
  const std::string answer = co_await post_homelab_call(state, std::string(route.method), std::move(body));
  std::optional<ipc::SchedulerTaskRecord> found;
  for (auto& task : homelab_result(route, answer)) {
    if (task.kind != ipc::TaskKind::ImageUpgradeCheck) continue;
    // The loop goes on after a match to find a second one. With two tasks there is no single
    // interval to report or change, so both reading and updating fail.
    if (found) throw CommandError::other("multiple ImageUpgradeCheck scheduler tasks present");
    found = std::move(task);
  }
  co_return found;
}

// An interval task of 3600 gives 3600; no task or a cron task gives 21600. The kind is tested
// first because std::get throws when the variant holds another type.
std::int64_t upgrade_interval_of(const std::optional<ipc::SchedulerTaskRecord>& task) {
  if (!task || task->schedule.kind() != ipc::TaskSchedule::Kind::IntervalSeconds) return kDefaultUpgradeIntervalSeconds;
  return std::get<std::int64_t>(task->schedule.value);
}

asio::awaitable<void> set_upgrade_interval(const state::AppState& state, std::int64_t seconds) {
  const auto task = co_await find_image_upgrade_task(state);
  constexpr auto route = homelab_routes::upsert_scheduler_task;
  ipc::UpsertSchedulerTaskParams params;
  // With an id the daemon rewrites that task, without one it makes a new task. The whole record is
  // replaced: a disabled or cron task becomes an enabled interval task, and its configuration is
  // reset to an empty object.
  params.input = {task ? std::optional<std::string>(task->id) : std::nullopt, ipc::TaskKind::ImageUpgradeCheck,
                  ipc::TaskSchedule::interval_seconds(seconds), true, "{}"};
  std::string body = homelab_body_text(route, params);
  const std::string answer = co_await post_homelab_call(state, std::string(route.method), std::move(body));
  (void)homelab_result(route, answer);
}

// The daemon is reached through its client (started when it is not
// running); a failure to get one is answered as it is.
asio::awaitable<std::string> upgrade_settings_answer(const state::AppState& state, std::vector<std::string> channels) {
  const auto task = co_await find_image_upgrade_task(state);
  co_return json::to_text(views::ImageUpgradeSettingsView{std::move(channels), upgrade_interval_of(task)});
}

}  // namespace

asio::awaitable<std::string> get_image_upgrade_settings(const CommandContext& ctx, Invocation&) {
  std::vector<std::string> channels;
  {
    // The inner scope closes the database before the call waits for the daemon.
    SQLite::Database db = state::open_gui_database(*ctx.app);
    channels = load_upgrade_channels(db, "get image upgrade settings");
  }
  co_return co_await upgrade_settings_answer(ctx.state, std::move(channels));
}

asio::awaitable<std::string> update_image_upgrade_settings(const CommandContext& ctx, Invocation& inv) {
  const auto input = required_arg<views::UpdateSettingsInput>(inv.args(), inv.name(), "input");
  SQLite::Database db = state::open_gui_database(*ctx.app);
  // An absent list leaves the stored channels alone, while an empty list is a value and clears
  // them.
  if (input.default_channels) {
    try {
      iu::save_default_channels(db, *input.default_channels);
    } catch (const iu::ImageUpgradeError& e) {
      throw CommandError::other(std::string("update image upgrade default channels: ") + e.what());
    }
  }
  // Declared outside the branch so that a taken lock lasts until the coroutine ends, past the
  // re-read. Released earlier, it would let another update change the interval before this one
  // answers. Without an interval it stays empty and nothing is locked.
  core::async::LockGuard held;
  if (input.global_interval_seconds) {
    held = co_await upgrade_interval_lock().lock();
    co_await set_upgrade_interval(ctx.state, *input.global_interval_seconds);
  }
  std::vector<std::string> channels = load_upgrade_channels(db, "reload image upgrade settings");
  co_return co_await upgrade_settings_answer(ctx.state, std::move(channels));
}

}  // namespace tidewharf::gui::commands::image_upgrade_commands
