#pragma once

// Holds every thread of the pool for file work, as long file work does
// (two backups packing, two exports copying), until the object goes; then
// lets go and waits for the held threads to come back. A test that fails
// half-way still lets go.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/post.hpp>

#include "core/async/blocking.hpp"

namespace tidewharf::core::async::test_support {

class HeldFilePool {
 public:
  HeldFilePool() {
    std::shared_future<void> released = state_->release.get_future().share();
    for (int i = 0; i < kBlockingPoolThreads; ++i) {
      boost::asio::post(blocking_pool(), [state = state_, released] {
        ++state->held;
        released.wait();
        ++state->ended;
      });
    }
  }
  ~HeldFilePool() {
    state_->release.set_value();
    // A job that started ends at once; one that never started waits for
    // nothing once it does.
    while (state_->ended.load() < state_->held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  HeldFilePool(const HeldFilePool&) = delete;
  HeldFilePool& operator=(const HeldFilePool&) = delete;

  // Whether every thread of the pool is held within the bound.
  bool holding(std::chrono::milliseconds bound) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (state_->held.load() < kBlockingPoolThreads) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  struct State {
    std::promise<void> release;
    std::atomic<int> held{0};
    std::atomic<int> ended{0};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tidewharf::core::async::test_support
