#pragma once

// The desktop program's local HTTP endpoint: started by the set-up step,
// published in "ipc.json" of the data folder, kept in the runtime slot and
// stopped first by the shutdown sequence.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/backend_host/server.hpp"
#include "gui/ipc/context.hpp"
#include "gui/ipc/wsl_operations.hpp"
#include "ipc_types/discovery.hpp"

namespace tidewharf::gui::ipc {

inline constexpr const char* kIpcFileName = "ipc.json";

struct IpcServerHandle {
  // The serving task with its shutdown signal; dropping it winds the server
  // down as the signal does.
  std::unique_ptr<core::backend_host::BackendServer> server;
  // Where the task's end is announced and waited for.
  boost::asio::any_io_executor owner;
  tidewharf::ipc::IpcDiscovery record;
  std::filesystem::path file;
  // The calls' reader of the saved hosts, closed once the server has stopped.
  std::shared_ptr<SavedHostReader> saved_hosts;
};

// The slot of the running server. The lock is held only while a handle is
// put in or taken out.
class IpcRuntimeState {
 public:
  // Drops a handle already stored.
  void store(IpcServerHandle handle);
  std::optional<IpcServerHandle> take();

 private:
  std::mutex mutex_;
  std::optional<IpcServerHandle> slot_;
};

inline void store_ipc_server_handle(IpcRuntimeState& state, IpcServerHandle handle) {
  state.store(std::move(handle));
}
inline std::optional<IpcServerHandle> take_ipc_server_handle(IpcRuntimeState& state) { return state.take(); }

// Binds 127.0.0.1 on a port of the system's choice, makes a new token,
// writes "ipc.json" (replacing one left by an earlier run) and starts
// serving on the calling coroutine's executor (which may run on several
// threads). Nothing serves and no file
// is written when a step fails. Throws core::rpc::LocalApiError: Other for
// a data folder the shell cannot name, Io for the bind and the file.
boost::asio::awaitable<IpcServerHandle> start_ipc_server(std::shared_ptr<shell::AppHandle> app,
                                                        state::AppState state,
                                                        WslOperations wsl = desktop_wsl_operations());

// Fires the shutdown signal (every open stream is closed, so its producer
// stops) and waits for the serving task, at most
// core::backend_host::kServerStopBound. Removes "ipc.json" unless the task
// failed abnormally. Throws LocalApiError: Io when the server ended with an
// I/O error (the file is removed all the same), Other when the task faulted
// or did not end in time.
boost::asio::awaitable<void> stop_ipc_server(IpcServerHandle handle);

}  // namespace tidewharf::gui::ipc
