#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::streaming {

namespace detail {
struct CancelState;
}

// The sending end of a one-shot cancel signal. Firing it, or destroying it
// without firing (which fires it), completes the receiving end; either
// stops a stream run.
// May be fired or dropped from any thread.
class CancelSender {
 public:
  CancelSender() = default;
  explicit CancelSender(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}
  CancelSender(CancelSender&&) noexcept = default;
  CancelSender& operator=(CancelSender&& other) noexcept;
  ~CancelSender() { fire(); }

  // Idempotent; a sender that was moved from does nothing.
  void fire();
  // Lets the signal go without firing it: the receiver completes all the
  // same (a run it stops still stops), but reports dropped(), for a
  // watcher that acts only on a fired signal. Nothing once fired.
  void drop();

 private:
  std::shared_ptr<detail::CancelState> state_;
};

// The receiving end: completes once when the sender fires or is dropped.
class CancelReceiver {
 public:
  CancelReceiver() = default;
  explicit CancelReceiver(std::shared_ptr<detail::CancelState> state) : state_(std::move(state)) {}

  // Whether the signal has completed already. A receiver without a signal
  // (default-constructed) has: nobody could ever fire it.
  bool fired() const;
  // Whether it completed because the sender was let go by drop() rather
  // than fired.
  bool dropped() const;
  // Waits for the signal; returns at once when it has completed.
  boost::asio::awaitable<void> wait();

 private:
  std::shared_ptr<detail::CancelState> state_;
};

struct CancelSignal {
  CancelSender sender;
  CancelReceiver receiver;
};

CancelSignal make_cancel_signal(const boost::asio::any_io_executor& executor);

}  // namespace tidewharf::core::streaming
