#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tidewharf::forward {

// A channel with room for one message between two threads. A send waits
// for room and fails once the receiver is gone; a receive waits for a
// message and gives none once the sender is gone and nothing is left. This
// is the back-pressure of a forward: its task cannot run ahead of a starter
// that stopped reading.
template <class T>
class ReportChannel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> slot;
    bool sender_alive = true;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      state_->changed.notify_all();
    }
    // False when the receiver is gone.
    bool send(T message) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [&] { return !state_->slot || !state_->receiver_alive; });
      if (!state_->receiver_alive) return false;
      state_->slot.emplace(std::move(message));
      state_->changed.notify_all();
      return true;
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->changed.notify_all();
    }
    // The next message; none once the sender is gone and nothing is left.
    std::optional<T> receive() {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [&] { return state_->slot || !state_->sender_alive; });
      return take();
    }
    // As receive, but gives none after `limit` too.
    std::optional<T> receive_for(std::chrono::milliseconds limit) {
      return receive_until(std::chrono::steady_clock::now() + limit);
    }
    // As receive, but gives none once `deadline` has passed. Waiting for a
    // time point, not a remainder rounded down, means a none before the
    // deadline always says the sender is gone.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_until(lock, deadline, [&] { return state_->slot || !state_->sender_alive; });
      return take();
    }

   private:
    std::optional<T> take() {
      std::optional<T> out = std::move(state_->slot);
      state_->slot.reset();
      state_->changed.notify_all();
      return out;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace tidewharf::forward
