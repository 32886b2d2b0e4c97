#pragma once

// The daemon's vulnerability scans, one at a time: the single scan slot and
// the reservation that claims it, the start of a scan as a stream of
// frames, and the cancellation of a running scan when its reader goes or
// the daemon shuts down.

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "core/trivy/scan.hpp"
#include "core/trivy/scan_stream.hpp"
#include "daemon/trivy_scan_slot.hpp"

namespace tidewharf::daemon {

// A scan refused because another holds the slot.
class TrivyScanBusy : public std::exception {
 public:
  const char* what() const noexcept override { return "a trivy scan is already running"; }
};

// 409 "trivy_scan_in_progress".
core::rpc::RpcDispatchError trivy_error_to_api_error(const TrivyScanBusy& busy);

// A claim on the slot. Dropped without being started, it frees the slot
// (on its executor, shortly after).
class ScanReservation {
 public:
  struct Claim {
    TrivyScanSlotRef slot;
    core::async::CancelToken token;
  };
  ScanReservation(boost::asio::any_io_executor executor, Claim claim)
      : executor_(std::move(executor)), claim_(std::move(claim)) {}
  ScanReservation(ScanReservation&& other) noexcept
      : executor_(std::move(other.executor_)), claim_(std::move(other.claim_)) {
    other.claim_.reset();
  }
  ScanReservation& operator=(ScanReservation&&) = delete;
  ~ScanReservation();

  // Takes the claim out; the reservation then frees nothing.
  Claim into_slot();

 private:
  boost::asio::any_io_executor executor_;
  std::optional<Claim> claim_;
};

// Claims the slot, or throws TrivyScanBusy when it is held.
boost::asio::awaitable<ScanReservation> try_reserve_trivy_scan(TrivyScanSlotRef slot);

// Empties the slot at once and cancels the scan that held it, if any.
boost::asio::awaitable<void> cancel_running_trivy_scan(TrivyScanSlotRef slot);

// Waits until every scan task has ended (a cancelled one once its scanner
// is killed and waited for), at most `bound`.
boost::asio::awaitable<void> settle_trivy_scans(TrivyScanSlotRef slot, std::chrono::milliseconds bound);

// The frames of a started scan (core/trivy/scan_stream.hpp).
using core::trivy::TrivyScanEvents;
using core::trivy::TrivyScanStream;

// Starts the scan task (detached; it frees the slot when done) and returns
// its frames at once.
TrivyScanStream start_trivy_scan_stream(const boost::asio::any_io_executor& executor, ScanReservation reservation,
                                        core::trivy::TrivyScanRequest request);

}  // namespace tidewharf::daemon
