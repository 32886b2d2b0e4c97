/*
 * Claims and frees the scan slot by setting or clearing its token under the lock, and refuses
 * images the scanner would read as options.
 */
#include "core/trivy/scan_slot.hpp"

#include <string>

namespace tidewharf::core::trivy {

boost::asio::awaitable<bool> take_trivy_scan_slot(TrivyScanSlotRef slot, async::CancelToken token) {
  auto guard = co_await slot->lock.lock();
  // A cancelled token still counts as held: only a release empties the slot.
  if (slot->token) co_return false;
  slot->token = std::move(token);
  co_return true;
}

boost::asio::awaitable<void> release_trivy_scan_slot(TrivyScanSlotRef slot, async::CancelToken token) {
  auto guard = co_await slot->lock.lock();
  if (slot->token && *slot->token == token) slot->token.reset();
}

std::optional<error::CoreApiError> refuse_trivy_scan_image(std::string_view image) {
  // An empty image passes this check.
  if (!image.starts_with("-")) return std::nullopt;
  return error::CoreApiError::invalid_param("image must not begin with \"-\": " + std::string(image));
}

}  // namespace tidewharf::core::trivy
