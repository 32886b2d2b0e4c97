/*
 * Follows the one scan slot through its claims: a reservation takes it, another is refused
 * meanwhile, and it is freed by a dropped reservation, a cancel or a release with the matching
 * token. All steps run in one coroutine on one slot, so each must leave it free for the next.
 */
#include "daemon/trivy_scan.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "testing/async.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;

asio::awaitable<bool> slot_taken(const TrivyScanSlotRef& slot) {
  auto guard = co_await slot->lock.lock();
  co_return slot->token.has_value();
}

// A destructor cannot co_await the slot's lock, so a dropped reservation frees the slot in later
// work; the 20 ms pause lets that run.
asio::awaitable<void> settle_posted_work() {
  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await pause.async_wait(asio::use_awaitable);
}

TEST(TrivyScanSlot, ReservationsReleasesAndTheShutdownCancel) {
  testing::run_async([]() -> asio::awaitable<void> {
    auto slot = std::make_shared<TrivyScanSlot>();
    {
      auto reservation = co_await try_reserve_trivy_scan(slot);
      EXPECT_TRUE(co_await slot_taken(slot));
      // The flag catches a second reservation that succeeds, since the handler with its status
      // check would then not run.
      bool refused = false;
      try {
        co_await try_reserve_trivy_scan(slot);
      } catch (const TrivyScanBusy& busy) {
        refused = true;
        EXPECT_EQ(trivy_error_to_api_error(busy).status(), 409);
      }
      EXPECT_TRUE(refused);
    }
    // Dropped without being started: freed shortly after.
    co_await settle_posted_work();
    EXPECT_FALSE(co_await slot_taken(slot));

    // A release with a token the slot no longer holds leaves the new claim.
    auto first = co_await try_reserve_trivy_scan(slot);
    const auto first_claim = first.into_slot();
    co_await cancel_running_trivy_scan(slot);
    EXPECT_TRUE(first_claim.token.cancelled());
    EXPECT_FALSE(co_await slot_taken(slot));
    auto second = co_await try_reserve_trivy_scan(slot);
    co_await release_trivy_scan_slot(slot, first_claim.token);
    EXPECT_TRUE(co_await slot_taken(slot));
    const auto second_claim = second.into_slot();
    co_await release_trivy_scan_slot(slot, second_claim.token);
    EXPECT_FALSE(co_await slot_taken(slot));
  }());
}

}  // namespace
}  // namespace tidewharf::daemon
