#pragma once

// Synchronising the app catalogue's template sources from the front-end:
// one source by id, or every enabled source, as a stream ("apps-sync",
// id or "all") of progress items and one closing report.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/apps/catalog_hosts.hpp"
#include "core/apps/default_sources.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/streaming/task_stream.hpp"
#include "ipc_types/image_progress.hpp"

namespace tidewharf::gui::commands {

struct AppsSyncSettings {
  core::apps::CatalogHosts hosts;
  // The built-in sources' addresses; by default from
  // TIDEWHARF_CASAOS_APPSTORE_URL and TIDEWHARF_PORTAINER_TEMPLATES_URL.
  core::apps::DefaultSourceUrls default_urls;
};

// Process-wide; start-up (and tests) may replace them before a sync.
AppsSyncSettings apps_sync_settings();
void set_apps_sync_settings(AppsSyncSettings settings);

using SyncProgressSender = std::shared_ptr<streaming::TaskProgress<ipc::TemplateSyncProgress>>;

// The producers of the two streams. Each opens its own database
// connection; failures end the task with a CommandError.
boost::asio::awaitable<void> run_source_sync_task(std::shared_ptr<shell::AppHandle> app, SyncProgressSender sender,
                                                  std::string source_id);
boost::asio::awaitable<void> run_all_sources_sync_task(std::shared_ptr<shell::AppHandle> app,
                                                       SyncProgressSender sender);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_sync_wrappers {

using Answer = boost::asio::awaitable<std::string>;

// Both answer null once the stream is registered.
Answer sync_template_source(const CommandContext& ctx, Invocation& inv);
Answer sync_all_template_sources(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_sync_wrappers
