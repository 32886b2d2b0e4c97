#include "gui/commands/apps/apps_target.hpp"

#include <optional>
#include <variant>

#include <SQLiteCpp/Database.h>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/host_resolver/remote_config.hpp"
#include "forward/own_thread.hpp"
#include "forward/remote_command.hpp"
#include "forward/session.hpp"
#include "gui/state/app_data_dir.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace hr = core::host_resolver;
using core::error::CommandError;

// The session and the runner over it; the runner points into the session,
// so both live and move together behind one pointer.
struct AppSshSession {
  explicit AppSshSession(forward::SshSession s) : session(std::move(s)), runner(session) {}
  forward::SshSession session;
  forward::SessionCommandRunner runner;
};

hr::HostTarget load_app_host(const shell::AppHandle& app, const std::string& host_id) {
  const std::filesystem::path dir = state::app_data_dir_of(app);
  SQLite::Database db = state::open_gui_database(app);
  try {
    return hr::load_host_connection_from_db(dir, db, host_id);
  } catch (const hr::HostResolveError& e) {
    throw CommandError::other(e.what());
  }
}

namespace {

struct AppSessionPlan {
  ipc::RemoteClientConfig config;
  std::optional<forward::HostKey> pin;
};

// The app host's SSH settings.
AppSessionPlan plan_app_session(const shell::AppHandle& app, const std::string& host_id) {
  const hr::HostTarget target = load_app_host(app, host_id);
  const auto* remote = std::get_if<hr::RemoteTarget>(&target);
  if (!remote) throw CommandError::other("current Docker client is remote but app host is not an SSH host");
  AppSessionPlan plan;
  try {
    plan.config = hr::build_remote_client_config(*remote);
  } catch (const hr::HostResolveError& e) {
    throw CommandError::other(e.what());
  }
  // Without a stored pin no key is trusted and the connect refuses.
  if (const auto pair = hr::host_key_pair_of(remote->row)) plan.pin = forward::HostKey{pair->first, pair->second};
  return plan;
}

std::shared_ptr<AppSshSession> connect_app_session(const AppSessionPlan& plan, std::chrono::milliseconds limit) {
  try {
    return std::make_shared<AppSshSession>(
        forward::connect_ssh_session(plan.pin, plan.config, "opening command session", limit));
  } catch (const forward::SshSessionError& e) {
    throw CommandError::other(e.what());
  } catch (const forward::SshForwardError& e) {
    throw CommandError::other(e.what());
  }
}

}  // namespace

std::filesystem::path local_apps_files_root(const shell::AppHandle& app) {
  return state::app_data_dir_of(app) / "apps";
}

boost::asio::awaitable<AppComposeTarget> open_remote_command_session(const CommandContext& ctx,
                                                                     const std::string& app_host_id) {
  const hr::DockerClient client = co_await state::current_docker_client(ctx.state);
  if (client.kind() != hr::DockerClient::Kind::Remote) {
    hr::RuntimeContext engine = co_await state::current_runtime_context(ctx.state);
    std::filesystem::path root = local_apps_files_root(*ctx.app);
    co_return AppComposeTarget{core::apps::LocalComposeTarget{client, std::move(engine), std::move(root)}, nullptr};
  }
  auto planning = [app = ctx.app, app_host_id] { return plan_app_session(*app, app_host_id); };
  const AppSessionPlan plan = co_await core::async::run_lookup(std::move(planning));
  const std::chrono::milliseconds limit = ctx.state.forward_settings->connect;
  auto connecting = [plan, limit] { return connect_app_session(plan, limit); };
  std::shared_ptr<AppSshSession> ssh = co_await forward::run_on_own_thread(std::move(connecting));
  AppComposeTarget target{core::apps::RemoteComposeTarget{&ssh->runner}, ssh};
  co_return target;
}

boost::asio::awaitable<void> close_command_session(AppComposeTarget& target) {
  if (!target.ssh) co_return;
  auto closing = [ssh = target.ssh] {
    try {
      ssh->session.disconnect();
    } catch (const std::exception& e) {
      // The session goes with the target either way.
      platform::module_logger("tidewharf_lib::commands::apps")->debug("apps: command session disconnect: {}", e.what());
    }
    return true;
  };
  co_await forward::run_on_own_thread(std::move(closing));
}

boost::asio::awaitable<void> preflight_target(const AppComposeTarget& target,
                                              const core::apps::AppComposeContext& context) {
  if (!target.ssh) {
    co_await core::apps::preflight_app_compose(target.compose, context);
    co_return;
  }
  auto checking = [ssh = target.ssh, &context] {
    core::apps::preflight_remote_app_compose(ssh->runner, context);
    return true;
  };
  co_await forward::run_on_own_thread(std::move(checking));
}

boost::asio::awaitable<void> run_target(const AppComposeTarget& target, const core::apps::AppComposeContext& context,
                                        core::apps::AppComposeAction action) {
  if (!target.ssh) {
    (void)co_await core::apps::run_app_compose(target.compose, context, action);
    co_return;
  }
  auto running = [ssh = target.ssh, &context, action] {
    return core::apps::run_remote_app_compose(ssh->runner, context, action);
  };
  (void)co_await forward::run_on_own_thread(std::move(running));
}

}  // namespace tidewharf::gui::commands
