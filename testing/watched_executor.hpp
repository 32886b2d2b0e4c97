#pragma once

// An executor that tells on the copies of itself that outlive the work in
// flight: a copy destroyed on a thread other than the test's own once the
// count of work in flight (core/async/work_in_flight.hpp) has fallen to
// none. The exit destroys the program's executors as soon as that count
// falls, so such a copy would then be dropped from freed memory. It is
// small enough for a polymorphic executor to hold it in place, so that
// each copy of one is a copy of it, not a share of one object.

#include <atomic>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "core/async/work_in_flight.hpp"

namespace tidewharf::testing {

// Made on the test's thread; outlives every copy of the executors it watches.
struct ExecutorWatch {
  std::thread::id test_thread = std::this_thread::get_id();
  std::atomic<int> late_drops{0};
};

template <class Inner>
class WatchedExecutor {
 public:
  WatchedExecutor(Inner inner, ExecutorWatch* watch) : inner_(std::move(inner)), watch_(watch) {}
  WatchedExecutor(const WatchedExecutor&) = default;
  WatchedExecutor(WatchedExecutor&& other) noexcept
      : inner_(std::move(other.inner_)), watch_(std::exchange(other.watch_, nullptr)) {}
  WatchedExecutor& operator=(const WatchedExecutor& other) {
    note_drop();
    inner_ = other.inner_;
    watch_ = other.watch_;
    return *this;
  }
  WatchedExecutor& operator=(WatchedExecutor&& other) noexcept {
    note_drop();
    inner_ = std::move(other.inner_);
    watch_ = std::exchange(other.watch_, nullptr);
    return *this;
  }
  ~WatchedExecutor() { note_drop(); }

  template <class Property>
  auto query(const Property& property) const -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
    return boost::asio::query(inner_, property);
  }

  template <class Property>
  auto require(const Property& property) const
      -> WatchedExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
    return {boost::asio::require(inner_, property), watch_};
  }

  template <class Property>
  auto prefer(const Property& property) const
      -> WatchedExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), property))>> {
    return {boost::asio::prefer(inner_, property), watch_};
  }

  template <class Function>
  void execute(Function&& f) const {
    inner_.execute(std::forward<Function>(f));
  }

  friend bool operator==(const WatchedExecutor& a, const WatchedExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.watch_ == b.watch_;
  }
  friend bool operator!=(const WatchedExecutor& a, const WatchedExecutor& b) noexcept { return !(a == b); }

 private:
  template <class>
  friend class WatchedExecutor;

  void note_drop() const noexcept {
    if (watch_ && std::this_thread::get_id() != watch_->test_thread && core::async::work_in_flight() == 0)
      ++watch_->late_drops;
  }

  Inner inner_;
  ExecutorWatch* watch_;
};

}  // namespace tidewharf::testing
