#pragma once

#include <memory>
#include <optional>

#include <cstddef>

#include "core/async/async_mutex.hpp"
#include "core/async/cancel_token.hpp"
#include "core/async/change_signal.hpp"

namespace tidewharf::daemon {

// The daemon's one vulnerability scan slot: empty while no scan is reserved
// or running, otherwise the token that stops the scan holding it. The lock
// is held only to look, set or clear, never across a wait for the scan.
struct TrivyScanSlot {
  core::async::AsyncMutex lock;
  std::optional<core::async::CancelToken> token;
  // Scan tasks not yet ended (under the lock), and the signal of each end:
  // the shutdown waits for a cancelled scan's scanner to be gone.
  std::size_t tasks = 0;
  core::async::ChangeSignal task_ended;
};
using TrivyScanSlotRef = std::shared_ptr<TrivyScanSlot>;

}  // namespace tidewharf::daemon
