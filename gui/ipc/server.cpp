/*
 * Starts and stops the local endpoint and keeps the handle of the running one. Starting binds a
 * port, builds the context and router around a fresh token, publishes port and token in the
 * discovery file and only then spawns the server. The returned handle carries what stopping needs:
 * the server, the strand its end is announced on, the file's path and the saved-host reader shared
 * with the calls. Stopping signals the server, waits for a bounded time, closes that reader and
 * turns the outcome into a return or a LocalApiError.
 */
#include "gui/ipc/server.hpp"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/await_on.hpp"
#include "core/backend_host/discovery_file.hpp"
#include "core/db/timestamp.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/rpc/local_api_error.hpp"
#include "gui/ipc/router.hpp"
#include "platform/version.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace asio = boost::asio;
namespace host = core::backend_host;
using core::rpc::LocalApiError;

std::string started_at_now() {
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  return core::db::format_rfc3339_utc(now);
}

// Token and versions are copied from the context the router is built from, so a client that reads
// the file presents the same token the routes check.
tidewharf::ipc::IpcDiscovery discovery_record(const GuiExecutionContext& context, std::uint16_t port) {
  return {.version = 1,
          .pid = static_cast<std::uint32_t>(::getpid()),
          .port = port,
          .token = context.token,
          .started_at = context.started_at,
          .gui_version = context.gui_version,
          .server_version = context.server_version,
          .server_kind = context.server_kind};
}

}  // namespace

void IpcRuntimeState::store(IpcServerHandle handle) {
  // Declared outside the locked block so that a replaced handle is destroyed, and its server wound
  // down, after the mutex is released.
  std::optional<IpcServerHandle> older;
  {
    std::lock_guard lock(mutex_);
    older = std::exchange(slot_, std::move(handle));
  }
}

std::optional<IpcServerHandle> IpcRuntimeState::take() {
  std::lock_guard lock(mutex_);
  // The exchange leaves the slot empty, so of two callers only the first gets the handle; merely
  // moving out of the optional would leave it engaged with a spent handle.
  return std::exchange(slot_, std::nullopt);
}

asio::awaitable<IpcServerHandle> start_ipc_server(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                                  WslOperations wsl) {
  std::filesystem::path data_dir;
  try {
    data_dir = app->app_data_dir();
  } catch (const shell::ShellPathError& e) {
    throw LocalApiError::other(e.what());
  }
  // Optional so that the listener can be made inside the try block and still outlive it.
  std::optional<host::BoundListener> listener;
  try {
    // Bound before the record is made, because the port is known only from here on.
    listener.emplace(host::bind_loopback_listener());
  } catch (const std::system_error& e) {
    throw LocalApiError::io(e.what());
  }
  GuiExecutionContext context{.app = std::move(app),
                              .token = core::host_resolver::random_uuid_v4(),
                              .started_at = started_at_now(),
                              .gui_version = platform::tidewharf_version(),
                              .data_dir = data_dir,
                              .saved_hosts = std::make_shared<SavedHostReader>(data_dir),
                              .state = std::move(state),
                              .wsl = std::move(wsl)};
  // Reads the port now, while the listener is still here; it is moved into the server body below.
  IpcServerHandle handle{.record = discovery_record(context, listener->port()),
                         .file = data_dir / kIpcFileName,
                         .saved_hosts = context.saved_hosts};
  // Built before the file is written, so a catalogue defect throws with nothing published.
  auto router = build_ipc_router(make_gui_execution_context(context));
  try {
    host::write_discovery_file(handle.file, handle.record);
  } catch (const std::filesystem::filesystem_error& e) {
    throw LocalApiError::io(e.what());
  } catch (const nlohmann::json::exception& e) {
    throw LocalApiError::json(e.what());
  }
  const auto executor = co_await asio::this_coro::executor;
  // The executor may run on several threads; the strand keeps the announcement of the end and the
  // wait for it from running at the same time.
  handle.owner = asio::make_strand(executor);
  handle.server = host::spawn_backend_server(executor, handle.owner,
                                             host::router_server_body(std::move(*listener), std::move(router)));
  co_return handle;
}

asio::awaitable<void> stop_ipc_server(IpcServerHandle handle) {
  // The signal comes first, otherwise the wait below would run to its bound with the server still
  // serving.
  handle.server->shutdown();
  // The wait runs where the end is announced.
  const std::optional<host::ServerCompletion> completion =
      co_await core::async::await_on(handle.owner, handle.server->completion_within(host::kServerStopBound));
  // Done ahead of the checks below, so the database connection is closed on a timeout or a failure
  // as well as on a normal end.
  if (handle.saved_hosts) handle.saved_hosts->close();
  if (!completion) {
    // The program is ending: the file would name an endpoint about to go.
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal cannot hide the timeout reported
    // next.
    std::filesystem::remove(handle.file, ignored);
    throw LocalApiError::other("the local server did not stop within 2 s");
  }
  if (completion->task_failure) {
    std::string text = "the local server task failed";
    try {
      // Rethrown only to get at its text: a task that threw "x" is reported as "the local server
      // task failed: x". This path leaves the file in place.
      std::rethrow_exception(completion->task_failure);
    } catch (const std::exception& e) {
      text += std::string(": ") + e.what();
    }
    throw LocalApiError::other(text);
  }
  std::error_code ignored;
  std::filesystem::remove(handle.file, ignored);
  // Checked after the removal, so an I/O error is still reported but leaves no file behind.
  if (completion->server_error) throw LocalApiError::io(completion->server_error.message());
}

}  // namespace tidewharf::gui::ipc
