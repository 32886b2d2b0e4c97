/*
 * Fetches the key that a saved SSH host presents, and stores an accepted key as that host's pin.
 * Each command has two layers: a wrapper reads the named arguments from the invocation and
 * produces the JSON text, and a command function does the work. Database work goes through
 * run_lookup and the network exchange through run_on_own_thread, with the coroutine awaiting both.
 * Storing a pin doesn't contact the host: the pair comes from the arguments, and the host's
 * forwards are retired afterwards if the pin changed.
 */
#include "gui/commands/homelab/host_key.hpp"

#include <SQLiteCpp/Database.h>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/host_store.hpp"
#include "core/host_resolver/trusted_host_key.hpp"
#include "forward/own_thread.hpp"
#include "forward/session.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/app_data_dir.hpp"
#include "gui/state/app_state.hpp"
#include "gui/state/remote_client.hpp"

namespace tidewharf::json {

// Uses the same list macro as the extern declarations in the header, so a record added to that
// list is covered in both places.
TIDEWHARF_GUI_HOST_KEY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::gui::commands::host_key_commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using core::error::CommandError;

ipc::RemoteClientConfig build_preview_client_config(const std::filesystem::path& data_dir, SQLite::Database& db,
                                                    const std::string& host_id) {
  std::optional<hr::HostTarget> target;
  try {
    target = hr::load_host_connection_from_db(data_dir, db, host_id);
  } catch (const hr::HostResolveError& e) {
    throw CommandError::other(e.what());
  }
  // get_if gives null for any other kind of target, so the local host and a TCP host end in the
  // same refusal.
  const auto* remote = std::get_if<hr::RemoteTarget>(&*target);
  if (!remote) throw CommandError::other("SSH host key preview requires a remote host");
  ipc::RemoteClientConfig config;
  config.username = remote->row.username;
  config.address = remote->row.address;
  config.port = remote->row.port;
  config.auth = ipc::Authentication::password("");
  config.socket_path = remote->row.socket_path.value_or("");
  // Set before normalizing, which takes it back for a blank path: "   " becomes the default path
  // with the flag false, while " /run/x.sock " is trimmed and stays explicit.
  config.socket_path_explicit = true;
  // Settles the path: blank or absent becomes the default, not explicit.
  ipc::normalize_remote_client_config(config);
  return config;
}

namespace {

// The server's key, or the preview's failure text.
forward::HostKey fetch_key(const ipc::RemoteClientConfig& config, std::chrono::milliseconds limit) {
  // Both SSH error types become type Other with their text unchanged; other exceptions pass
  // through as they are.
  try {
    return forward::fetch_server_host_key(config, limit);
  } catch (const forward::SshSessionError& e) {
    throw CommandError::other(e.what());
  } catch (const forward::SshForwardError& e) {
    throw CommandError::other(e.what());
  }
}

}  // namespace

asio::awaitable<HostKeyPreview> preview_ssh_host_key(const CommandContext& ctx, std::string host_id) {
  // The database connection stays open while the host is contacted.
  auto loading = [app = ctx.app, host_id]() {
    const std::filesystem::path dir = state::app_data_dir_of(*app);
    // Shared ownership lets the connection leave the lambda together with the config built from
    // it.
    auto db = std::make_shared<SQLite::Database>(state::open_gui_database(*app));
    return std::make_pair(db, build_preview_client_config(dir, *db, host_id));
  };
  auto [db, config] = co_await core::async::run_lookup(std::move(loading));
  // Read here so that the thread works on its own copies of limit and config and refers to neither
  // ctx nor this coroutine's frame.
  const std::chrono::milliseconds limit = ctx.state.forward_settings->connect;
  auto fetching = forward::run_on_own_thread([config = config, limit] { return fetch_key(config, limit); });
  const forward::HostKey key = co_await std::move(fetching);
  // Reached when the key has arrived. If the fetch throws, the connection is released when the
  // coroutine's locals are destroyed.
  db.reset();
  co_return HostKeyPreview{std::move(host_id), key.algorithm, key.fingerprint};
}

asio::awaitable<void> trust_ssh_host_key(const CommandContext& ctx, std::string host_id, std::string algorithm,
                                         std::string fingerprint) {
  // Both checks throw before the database is opened, so a malformed pair changes nothing. They
  // don't trim: the pair is stored as received.
  hr::validate_host_key_algorithm(algorithm);
  hr::validate_host_key_fingerprint(fingerprint);
  // Whether the pin changed: trusting the key already pinned keeps the
  // host's forwards.
  auto storing = [app = ctx.app, host_id, algorithm, fingerprint]() {
    SQLite::Database db = state::open_gui_database(*app);
    // The pin is looked up by connection id, so the other fields keep their defaults.
    ipc::RemoteClientConfig named;
    named.connection_id = host_id;
    // Must be read before the store below, which replaces the pin it is compared with.
    const std::optional<hr::TrustedHostKey> before = hr::load_trusted_host_key(db, named);
    try {
      hr::store_trusted_host_key(db, host_id, algorithm, fingerprint);
    } catch (const hr::NoRowsError& e) {
      throw CommandError::other(std::string("Failed to trust SSH host key: ") + e.what());
    } catch (const SQLite::Exception& e) {
      throw CommandError::other(std::string("Failed to trust SSH host key: ") + e.what());
    }
    // True for a first pin or when either half differs. Trusting ssh-rsa with SHA256:abc twice
    // gives true, then false.
    return !before || before->algorithm != algorithm || before->fingerprint != fingerprint;
  };
  // The forwards are retired after the new pin is stored; if storing throws, they are left
  // running.
  const bool changed = co_await core::async::run_lookup(std::move(storing));
  // A forward the host's earlier pin admitted carries nothing any more.
  if (changed) co_await state::retire_saved_host_forwards(ctx.state, host_id);
}

}  // namespace tidewharf::gui::commands::host_key_commands

namespace tidewharf::gui::commands::host_key_wrappers {

namespace asio = boost::asio;

// A missing or wrongly typed hostId is refused here, before the database or the host is touched.
asio::awaitable<std::string> preview_ssh_host_key(const CommandContext& ctx, Invocation& invocation) {
  std::string host_id = required_arg<std::string>(invocation.args(), invocation.name(), "hostId");
  const host_key_commands::HostKeyPreview preview = co_await host_key_commands::preview_ssh_host_key(ctx, std::move(host_id));
  co_return json::to_text(preview);
}

asio::awaitable<std::string> trust_ssh_host_key(const CommandContext& ctx, Invocation& invocation) {
  std::string host_id = required_arg<std::string>(invocation.args(), invocation.name(), "hostId");
  std::string algorithm = required_arg<std::string>(invocation.args(), invocation.name(), "algorithm");
  std::string fingerprint = required_arg<std::string>(invocation.args(), invocation.name(), "fingerprint");
  co_await host_key_commands::trust_ssh_host_key(ctx, std::move(host_id), std::move(algorithm), std::move(fingerprint));
  // The command has no result, so the caller receives JSON null.
  co_return "null";
}

}  // namespace tidewharf::gui::commands::host_key_wrappers
