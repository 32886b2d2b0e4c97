#pragma once

// A cancellation token shared by reference: every copy is the same token,
// cancelling any copy cancels it for all, and a token stays cancelled.
// Cancelling only signals; whoever watches the token decides what to stop.
// Usable from any thread.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

class CancelToken {
 public:
  // A fresh token, not cancelled.
  CancelToken();

  void cancel() const;
  bool cancelled() const;
  // Returns once the token is cancelled (at once when it already is). A
  // wait abandoned by its caller (a select that another branch won) ends
  // without a trace.
  boost::asio::awaitable<void> wait() const;

  // Copies of one token compare equal; two fresh tokens never do.
  friend bool operator==(const CancelToken& a, const CancelToken& b) { return a.state_ == b.state_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tidewharf::core::async
