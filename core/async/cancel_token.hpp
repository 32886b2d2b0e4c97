#pragma once

// A cancellation token that long work is handed and checks: cancelling it
// cancels every child made from it (never the other way round). Copies
// share one state; usable from any thread.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

namespace detail {
struct CancelState;
}

class CancelToken {
 public:
  // A new token, not cancelled.
  CancelToken();

  // A token cancelled with this one (at once when this one already is).
  CancelToken child() const;
  // Idempotent.
  void cancel() const;
  bool cancelled() const;
  // Completes once the token is cancelled; abandoning it (cancelling the
  // awaiting operation) leaves the token as it is.
  boost::asio::awaitable<void> wait() const;

  // Copies of one token compare equal; two fresh tokens never do.
  friend bool operator==(const CancelToken& a, const CancelToken& b) { return a.state_ == b.state_; }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

}  // namespace tidewharf::core::async
