#pragma once

// The program's end once the shell has left its loop: the services the
// set-up started stop one after the other. Nothing here fails the exit:
// each failure is logged or ignored and the next step runs.

#include <boost/asio/awaitable.hpp>

#include "gui/ipc/server.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::lifecycle {

// In order: the local endpoint (removing "ipc.json"; its slot is empty
// afterwards, so it never stops twice), the managed tunnels, the cluster
// DNS responder (names cleared, its task stopped and awaited, records
// emptied), the local-domain proxy (at most about 1.5 s), the WSL
// engine's health monitor (the engine itself keeps running for the next
// start to adopt; without a WSL runtime this step ends silently), the
// set-up's long tasks (the engine-events supervisor, the sweeps, the signal
// watcher; stopped and awaited, at most 2 s), every registered stream (the
// per-host engine-events monitors, which flush their events, and the
// front-end's streams; at most 3 s), the downloads' threads (stopped and
// joined, at most 3 s), and last the engine event store's final flush. A task that outlives its bound is named in a warning.
boost::asio::awaitable<void> shutdown_services(ipc::IpcRuntimeState& ipc, state::AppState state);

}  // namespace tidewharf::gui::lifecycle
