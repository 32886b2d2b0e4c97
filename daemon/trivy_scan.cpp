/*
 * Runs one vulnerability scan at a time around a shared slot, which holds its owner's token and a
 * count of scan tasks. A reservation takes the slot, start_trivy_scan_stream passes its claim to a
 * detached trivy_scan_task, and the task swaps the reservation's token for the scan's own.
 * Cancelling empties the slot and cancels the token found there, while settling waits for the
 * count to reach zero. The code here touches token and count only under slot->lock.
 */
#include "daemon/trivy_scan.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/streaming/progress_channel.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace streaming = core::streaming;
using core::async::CancelToken;

// How long a frame waits for a reader that keeps reading before it counts
// as discarded: the scanner's pipe holds what is not read yet, and the
// report must not be lost behind a burst of log lines.
constexpr auto kScanFrameRoomWait = std::chrono::seconds(1);

asio::awaitable<void> trivy_scan_task(TrivyScanSlotRef slot, CancelToken scan_token, ScanReservation::Claim claim,
                                      core::trivy::TrivyFrameSender frames, core::trivy::TrivyScanRequest request) {
  bool claimed = false;
  {
    auto guard = co_await slot->lock.lock();
    // Counted before the claim is checked, so settle_trivy_scans also waits for a task that turns
    // out not to run; the branch for that case takes it off again.
    ++slot->tasks;
    // A reservation cancelled (the shutdown emptied the slot) before the
    // task took over is not run: the slot may belong to another scan by now.
    claimed = slot->token && *slot->token == claim.token && !claim.token.cancelled();
    // From here cancel_running_trivy_scan finds the scan's token in the slot and so reaches the
    // scan itself.
    if (claimed) slot->token = scan_token;
  }
  claim = {};
  if (claimed) {
    co_await core::trivy::run_trivy_scan_holding_slot(slot, std::move(request), frames, scan_token);
  } else {
    {
      auto guard = co_await slot->lock.lock();
      --slot->tasks;
    }
    slot->task_ended.notify_all();
  }
  co_await frames.finish();
}

}  // namespace

core::rpc::RpcDispatchError trivy_error_to_api_error(const TrivyScanBusy& busy) {
  return core::rpc::RpcDispatchError::semantic(409, "trivy_scan_in_progress", busy.what());
}

ScanReservation::~ScanReservation() {
  if (!claim_) return;
  // A destructor cannot await, so the release is spawned. The claim is a parameter and lives in
  // the coroutine's frame, because the reservation is gone by the time it runs.
  auto release = [](Claim claim) -> asio::awaitable<void> {
    co_await release_trivy_scan_slot(std::move(claim.slot), std::move(claim.token));
  };
  core::async::spawn_logged(executor_, release(std::move(*claim_)), "release trivy scan reservation");
}

ScanReservation::Claim ScanReservation::into_slot() {
  Claim claim = std::move(*claim_);
  // A moved-from optional still holds a value; without the reset the destructor would free the
  // slot under the running scan. The claim must be present, so this may be called only once.
  claim_.reset();
  return claim;
}

asio::awaitable<ScanReservation> try_reserve_trivy_scan(TrivyScanSlotRef slot) {
  CancelToken token;
  if (!co_await core::trivy::take_trivy_scan_slot(slot, token)) throw TrivyScanBusy();
  const auto executor = co_await asio::this_coro::executor;
  ScanReservation::Claim claim{std::move(slot), std::move(token)};
  co_return ScanReservation(executor, std::move(claim));
}

asio::awaitable<void> cancel_running_trivy_scan(TrivyScanSlotRef slot) {
  std::optional<CancelToken> taken;
  {
    auto guard = co_await slot->lock.lock();
    taken = std::move(slot->token);
    slot->token.reset();
  }
  // Cancelled after the lock is released, so nothing that the cancellation sets off runs while it
  // is held.
  if (taken) taken->cancel();
}

asio::awaitable<void> settle_trivy_scans(TrivyScanSlotRef slot, std::chrono::milliseconds bound) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor, bound);
  auto settled = [&slot]() -> asio::awaitable<void> {
    for (;;) {
      // Subscribing comes before the count is read. The other way round, a task ending between the
      // check and the wait would go unnoticed until the deadline.
      auto subscription = slot->task_ended.subscribe(co_await asio::this_coro::executor);
      {
        auto guard = co_await slot->lock.lock();
        if (slot->tasks == 0) co_return;
      }
      co_await subscription.wait();
    }
  };
  // Whichever side finishes first cancels the other, and the caller is not told which it was.
  co_await (settled() || deadline.async_wait(asio::use_awaitable));
}

TrivyScanStream start_trivy_scan_stream(const asio::any_io_executor& executor, ScanReservation reservation,
                                        core::trivy::TrivyScanRequest request) {
  auto channel = streaming::make_progress_channel<ipc::TrivyScanFrame, core::error::CoreApiError>(executor);
  auto stop = streaming::make_cancel_signal(executor);
  CancelToken scan_token;
  ScanReservation::Claim claim = reservation.into_slot();
  // Copied out first, because the arguments below move `claim` and their order of evaluation is
  // not fixed.
  TrivyScanSlotRef slot = claim.slot;
  core::async::spawn_logged(executor,
                            trivy_scan_task(std::move(slot), scan_token, std::move(claim), std::move(channel.sender),
                                            std::move(request)),
                            "trivy scan");
  auto events = streaming::run_stream_task(executor, std::move(channel.producer), {.room_wait = kScanFrameRoomWait},
                                           std::move(stop.receiver));
  return TrivyScanStream(std::move(stop.sender), std::move(events), std::move(scan_token));
}

}  // namespace tidewharf::daemon
