#pragma once

// Where the compose steps of one app operation run: locally against the
// current engine connection, or on the app's host over an SSH session the
// operation opens for itself and closes when done. Sessions are never shared.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/apps/compose_executor.hpp"
#include "core/host_resolver/host_store.hpp"
#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands {

struct AppSshSession;

// Owned by one app operation. `compose` is what the executor acts on; for a
// remote target it points at the runner inside `ssh`.
struct AppComposeTarget {
  core::apps::AppComposeTarget compose;
  std::shared_ptr<AppSshSession> ssh;
  bool remote() const { return ssh != nullptr; }
};

// The saved connection settings of an app's host, read from a database
// connection opened and closed here. Throws CommandError Other with the
// load's text.
core::host_resolver::HostTarget load_app_host(const shell::AppHandle& app, const std::string& host_id);

// The local folder that keeps every local app's files, in the data folder.
std::filesystem::path local_apps_files_root(const shell::AppHandle& app);

// A local target when the current connection is not a remote one (the app
// host is then not looked at); otherwise an authenticated session to the
// app's saved SSH host, its pinned key required. Throws CommandError.
boost::asio::awaitable<AppComposeTarget> open_remote_command_session(const CommandContext& ctx,
                                                                     const std::string& app_host_id);

// Ends a remote target's session (its failure ignored); nothing for a
// local one.
boost::asio::awaitable<void> close_command_session(AppComposeTarget& target);

// The executor's preflight and run; remote steps run on a thread of their
// own, as the session blocks. Throw CoreApiError.
boost::asio::awaitable<void> preflight_target(const AppComposeTarget& target,
                                              const core::apps::AppComposeContext& context);
boost::asio::awaitable<void> run_target(const AppComposeTarget& target, const core::apps::AppComposeContext& context,
                                        core::apps::AppComposeAction action);

}  // namespace tidewharf::gui::commands
