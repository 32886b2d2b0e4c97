/*
 * Runs a scan as a detached task whose frames pass through a channel and a runner to the returned
 * stream. The task claims the slot before the scanner starts and frees it before it finishes the
 * frames. The stream keeps a copy of the scan's token, which is how dropping it reaches the
 * scanner.
 */
#include "core/trivy/scan_stream.hpp"

#include <exception>
#include <utility>

#include "core/async/spawn.hpp"
#include "core/streaming/progress_channel.hpp"

namespace tidewharf::core::trivy {

namespace asio = boost::asio;
using async::CancelToken;

// With Inner behind a pointer, a moved-from stream holds null and its destruction stops nothing.
TrivyScanStream::TrivyScanStream(streaming::CancelSender stop, TrivyScanEvents events, CancelToken token)
    : inner_(new Inner{std::move(stop), std::move(events), std::move(token)}) {}

TrivyScanStream::Inner::~Inner() {
  stop.fire();
  token.cancel();
}

asio::awaitable<void> run_trivy_scan_holding_slot(TrivyScanSlotRef slot, TrivyScanRequest request,
                                                  TrivyFrameSender& frames, CancelToken token) {
  std::exception_ptr fault;
  try {
    co_await run_trivy_scan(std::move(request), frames, token);
  } catch (...) {
    // A handler cannot contain co_await, so the exception is kept until the slot is freed.
    fault = std::current_exception();
  }
  // Freed before the stream ends, so a reader that saw the end can scan again.
  co_await release_trivy_scan_slot(slot, token);
  {
    auto guard = co_await slot->lock.lock();
    --slot->tasks;
  }
  // Sent after the count has dropped and the lock is free, so a woken waiter sees the new count.
  slot->task_ended.notify_all();
  if (fault) std::rethrow_exception(fault);
}

asio::awaitable<void> run_trivy_scan_in_slot(TrivyScanRequest request, TrivyScanSlotRef slot, CancelToken token,
                                             TrivyFrameSender frames) {
  bool taken = false;
  {
    // Token and count change under one hold of the lock, so nobody holding it sees this scan in
    // the slot with its task uncounted.
    auto guard = co_await slot->lock.lock();
    taken = !slot->token;
    if (taken) {
      slot->token = token;
      ++slot->tasks;
    }
  }
  if (!taken) {
    ipc::TrivyScanFrame busy{ipc::TrivyFailure{kTrivyScanBusyCode, kTrivyScanBusyMessage, std::nullopt}};
    co_await frames.send(std::move(busy));
    co_await frames.finish();
    co_return;
  }
  co_await run_trivy_scan_holding_slot(std::move(slot), std::move(request), frames, std::move(token));
  co_await frames.finish();
}

TrivyScanStream trivy_scan_stream(const asio::any_io_executor& executor, TrivyScanSlotRef slot,
                                  TrivyScanRequest request) {
  auto channel = streaming::make_progress_channel<ipc::TrivyScanFrame, error::CoreApiError>(executor, 64);
  auto stop = streaming::make_cancel_signal(executor);
  CancelToken token;
  async::spawn_logged(executor, run_trivy_scan_in_slot(std::move(request), std::move(slot), token,
                                                       std::move(channel.sender)),
                      "trivy scan");
  auto events = streaming::run_stream_task(executor, std::move(channel.producer), {}, std::move(stop.receiver));
  return TrivyScanStream(std::move(stop.sender), std::move(events), std::move(token));
}

}  // namespace tidewharf::core::trivy
