#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tidewharf::core::streaming {

// The cancel flag of one stream run: false until the run's cancel relay sets
// it, then true for good. Every task that watches it waits for the change.
// Used only on the run's strand.
class CancelFlag {
 public:
  explicit CancelFlag(const boost::asio::any_io_executor& executor);

  bool is_set() const { return set_; }
  // Sets the flag and wakes every waiter.
  void set();
  // Returns once the flag is set, or when the wait itself is cancelled (a
  // select that another source won); read is_set() after it.
  boost::asio::awaitable<void> changed();

 private:
  bool set_ = false;
  boost::asio::steady_timer wakeup_;
};

}  // namespace tidewharf::core::streaming
