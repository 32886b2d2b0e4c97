#pragma once

// A program's one vulnerability scan slot: empty while no scan holds it,
// otherwise the token that stops the scan holding it. The lock is held only
// to look, set or clear, never across a wait for the scan. The check of the
// image every scan start makes before the scanner is given it lives here
// too, so the daemon and the desktop program refuse alike.

#include <memory>
#include <optional>
#include <string_view>

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/async/cancel_token.hpp"
#include "core/async/change_signal.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::trivy {

struct TrivyScanSlot {
  async::AsyncMutex lock;
  std::optional<async::CancelToken> token;
  // Scan tasks not yet ended (under the lock), and the signal of each end:
  // a shutdown can wait for a cancelled scan's scanner to be gone.
  std::size_t tasks = 0;
  async::ChangeSignal task_ended;
};
using TrivyScanSlotRef = std::shared_ptr<TrivyScanSlot>;

// Stores `token` in the slot when it is empty; false (the slot unchanged)
// when another scan holds it. One step under the lock.
boost::asio::awaitable<bool> take_trivy_scan_slot(TrivyScanSlotRef slot, async::CancelToken token);

// Empties the slot when it still holds `token`; a slot claimed since by
// another scan is left to it.
boost::asio::awaitable<void> release_trivy_scan_slot(TrivyScanSlotRef slot, async::CancelToken token);

// The scanner takes the image as its last argument: one that begins with
// "-" would be read as an option. The InvalidParam refusal, or none.
std::optional<error::CoreApiError> refuse_trivy_scan_image(std::string_view image);

}  // namespace tidewharf::core::trivy
