#include "gui/commands/apps/apps_sync.hpp"

#include <mutex>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/apps/apps_http_client.hpp"
#include "core/apps/sync.hpp"
#include "core/apps/template_store.hpp"
#include "core/async/await_on.hpp"
#include "core/async/blocking.hpp"
#include "core/db/db_error.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/streaming/channel_pump.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace apps = core::apps;
using core::error::CommandError;

namespace {

struct AppsSyncSettingsSlot {
  std::mutex mutex;
  AppsSyncSettings settings{.default_urls = apps::default_source_urls_from_environment()};
};

AppsSyncSettingsSlot& settings_slot() {
  static AppsSyncSettingsSlot slot;
  return slot;
}

ipc::TemplateSyncStage stage_item(const apps::SyncEvent& event) {
  if (const auto* d = std::get_if<apps::SyncDownloading>(&event)) {
    return ipc::TemplateSyncStage::downloading(d->received_bytes, d->total_bytes);
  }
  if (const auto* r = std::get_if<apps::SyncResolving>(&event)) return ipc::TemplateSyncStage::resolving(r->done, r->total);
  return ipc::TemplateSyncStage::importing();
}

apps::SyncProgress progress_items(SyncProgressSender sender) {
  return [sender](const apps::SyncEvent& event) {
    // A stream nobody reads any more drops the item; the sync goes on
    // until it is stopped.
    (void)sender->send(ipc::TemplateSyncProgress{.progress = stage_item(event)});
  };
}

void send_report(const SyncProgressSender& sender, ipc::TemplateSyncReport report) {
  (void)sender->send(ipc::TemplateSyncProgress{.report = report});
}

// The database work and the sync run on the blocking pool; the transfers
// run on their own threads. Cancelling the awaiting task stops the sync.
template <class Task>
asio::awaitable<void> on_blocking_pool(Task task) {
  std::optional<std::string> failure;
  try {
    // A strand of the pool: the stop reaches the sync where it runs.
    co_await core::async::await_on(asio::make_strand(core::async::blocking_pool()), std::move(task));
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    // A fault of the run itself still ends the stream with its one error
    // frame.
    failure = e.what();
  }
  if (failure) throw CommandError::other(*failure);
}

asio::awaitable<void> sync_one_on_pool(std::shared_ptr<shell::AppHandle> app, SyncProgressSender sender,
                                       std::string source_id) {
  SQLite::Database db = state::open_gui_database(*app);
  std::optional<apps::TemplateSource> source;
  try {
    source = apps::get_template_source(db, source_id);
  } catch (const core::db::DbError& e) {
    throw CommandError::other(e.what());
  }
  if (!source) throw CommandError(CommandError::Kind::NotFound, "template source");
  const apps::AppsHttpClient& client = apps::apps_http_client();
  apps::SyncOutcome outcome;
  try {
    outcome = co_await apps::sync_one_source(progress_items(sender), db, client, std::move(*source),
                                             apps_sync_settings().hosts);
  } catch (const apps::TemplateSyncError& e) {
    throw CommandError::other(e.what());
  }
  send_report(sender, outcome.changed ? ipc::TemplateSyncReport{outcome.imported, outcome.skipped, 0}
                                      : ipc::TemplateSyncReport{});
}

asio::awaitable<void> sync_all_on_pool(std::shared_ptr<shell::AppHandle> app, SyncProgressSender sender) {
  SQLite::Database db = state::open_gui_database(*app);
  const AppsSyncSettings settings = apps_sync_settings();
  try {
    apps::seed_default_sources(db, settings.default_urls);
  } catch (const core::db::DbError& e) {
    throw CommandError::other(e.what());
  }
  const apps::AppsHttpClient& client = apps::apps_http_client();
  ipc::TemplateSyncReport report;
  std::vector<apps::TemplateSource> sources;
  try {
    sources = apps::list_template_sources_rows(db);
  } catch (const core::db::DbError&) {
    // The listing counts as one failed source; nothing is synchronised.
    report.failed = 1;
  }
  for (auto& source : sources) {
    if (!source.enabled) continue;
    try {
      const apps::SyncOutcome outcome =
          co_await apps::sync_one_source(progress_items(sender), db, client, std::move(source), settings.hosts);
      if (outcome.changed) {
        report.imported += outcome.imported;
        report.skipped += outcome.skipped;
      }
    } catch (const apps::TemplateSyncError&) {
      // The reason is on the source row; the report counts it.
      ++report.failed;
    }
  }
  send_report(sender, report);
}

}  // namespace

AppsSyncSettings apps_sync_settings() {
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  return slot.settings;
}

void set_apps_sync_settings(AppsSyncSettings settings) {
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  slot.settings = std::move(settings);
}

// The task's own copy of the sender is the last one released, here on the
// stream's executor as the task ends: the stream must not see its sending
// end gone while the task is still running on the pool.
asio::awaitable<void> run_source_sync_task(std::shared_ptr<shell::AppHandle> app, SyncProgressSender sender,
                                           std::string source_id) {
  co_await on_blocking_pool(sync_one_on_pool(std::move(app), sender, std::move(source_id)));
}

asio::awaitable<void> run_all_sources_sync_task(std::shared_ptr<shell::AppHandle> app, SyncProgressSender sender) {
  co_await on_blocking_pool(sync_all_on_pool(std::move(app), sender));
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_sync_wrappers {

namespace {

template <class MakeTask>
Answer start_sync_stream(const CommandContext& ctx, Invocation& inv, std::string id, MakeTask make_task) {
  auto channel = inv.channel();
  streams::StreamKey key = streams::build_stream_key("apps-sync", std::move(id));
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = streaming::make_task_progress<ipc::TemplateSyncProgress>(executor);
  auto progress = std::make_shared<streaming::TaskProgress<ipc::TemplateSyncProgress>>(std::move(sender));
  streaming::TaskStream<ipc::TemplateSyncProgress> source(std::move(receiver), make_task(std::move(progress)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(source));
  co_return "null";
}

}  // namespace

Answer sync_template_source(const CommandContext& ctx, Invocation& inv) {
  auto id = required_arg<std::string>(inv.args(), inv.name(), "id");
  auto app = ctx.app;
  auto make_task = [app, id](SyncProgressSender progress) { return run_source_sync_task(app, std::move(progress), id); };
  co_return co_await start_sync_stream(ctx, inv, id, make_task);
}

Answer sync_all_template_sources(const CommandContext& ctx, Invocation& inv) {
  auto app = ctx.app;
  auto make_task = [app](SyncProgressSender progress) { return run_all_sources_sync_task(app, std::move(progress)); };
  co_return co_await start_sync_stream(ctx, inv, "all", make_task);
}

}  // namespace tidewharf::gui::commands::apps_sync_wrappers
