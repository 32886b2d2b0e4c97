#pragma once

// The open connections of the local servers (server_task.cpp): each one's
// deadline and flags, the set of them a server keeps, and the set of those
// waiting for a head, which several servers may share. Only
// server_task.cpp includes this file: it brings the networking headers.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/rpc/descriptor_budget.hpp"
#include "core/websocket/frame_socket.hpp"

namespace tidewharf::core::rpc::connections {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The time by which what a connection waits for (a head, a body, an
// answer's write) must be done; its watch closes the socket once that time
// passes, which fails the operation. Moving the time later costs nothing:
// the watch, waking at the old time, sleeps on to the new one, so a stream
// pays nothing per chunk for it.
class Deadline {
 public:
  explicit Deadline(const asio::any_io_executor& executor) : timer_(executor, Clock::time_point::max()) {}

  void bound(Clock::duration limit) {
    const bool unbounded = due_ == Clock::time_point::max();
    due_ = Clock::now() + limit;
    // The watch may be asleep for good: wake it to the new time.
    if (unbounded) timer_.cancel();
  }
  void lift() { due_ = Clock::time_point::max(); }

  // Runs beside the connection's task until cancelled.
  asio::awaitable<void> watch(tcp::socket& socket) {
    while (true) {
      timer_.expires_at(due_);
      auto wait = timer_.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      const auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) co_return;
      if (due_ != Clock::time_point::max() && Clock::now() >= due_) {
        boost::system::error_code ignored;
        socket.close(ignored);
        due_ = Clock::time_point::max();
      }
    }
  }

 private:
  asio::steady_timer timer_;
  Clock::time_point due_ = Clock::time_point::max();
};

// One open connection; its socket, deadline and flags belong to the
// connection's strand.
struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  Deadline deadline;
  bool busy = false;
  // Writing a streamed answer: a stop ends it as if the client had gone.
  bool streaming = false;
  // Has sent a head the router let through (the token, or an own route's
  // guard): it is no longer one of the connections a stranger can open, and
  // a refusal no longer closes it.
  bool authorised = false;
  // Its place among the connections waiting for a head while it waits for
  // one, 0 otherwise: each wait takes a new one (from the waiting set,
  // under its lock), so an eviction meant for one wait never closes the
  // connection in a later exchange or wait.
  std::uint64_t waiting_serial = 0;
  // Upgraded to a WebSocket: a stop ends its receiving side, and the
  // program on it closes the socket in its own way.
  std::weak_ptr<websocket::FrameSocket> upgraded;
  // Its part of the server's descriptor budget, from its accept until it
  // closes (or a handler that took the socket over lets it go); empty on a
  // server without one.
  DescriptorLease lease;
};

inline void close_now(Connection& c) {
  boost::system::error_code ignored;
  c.socket.close(ignored);
}

}  // namespace tidewharf::core::rpc::connections

namespace tidewharf::core::rpc {

// The connections of one or more servers that wait for a head (on the
// router's server: until one is let through; on the stream server: before
// each exchange), oldest first. At most `limit` of them stay open: one more
// closes the oldest, so that whoever opens connections and sends nothing
// never takes the descriptors of the callers who send a request.
class PendingConnections {
 public:
  explicit PendingConnections(std::size_t limit) : limit_(limit) {}

  // On the connection's strand (or before its task starts): it waits for a
  // head from now on.
  void enter(const std::shared_ptr<connections::Connection>& c) {
    std::lock_guard lock(mutex_);
    c->waiting_serial = next_serial_++;
    waiting_.emplace(c->waiting_serial, c);
    if (waiting_.size() > limit_) evict_oldest_locked();
  }
  // On its strand: its head came, or it goes.
  void leave(connections::Connection& c) {
    std::lock_guard lock(mutex_);
    waiting_.erase(c.waiting_serial);
    c.waiting_serial = 0;
  }
  // Closes the oldest waiting connection, to free its descriptor; false
  // when none waits.
  bool evict_oldest() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    evict_oldest_locked();
    return true;
  }

 private:
  void evict_oldest_locked() {
    auto oldest = waiting_.begin();
    const std::uint64_t serial = oldest->first;
    std::shared_ptr<connections::Connection> c = std::move(oldest->second);
    waiting_.erase(oldest);
    // On its strand, where its head may have come meanwhile: only the wait
    // it was chosen in is ended.
    boost::asio::post(c->socket.get_executor(), [c, serial] {
      if (c->waiting_serial == serial) connections::close_now(*c);
    });
  }

  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<connections::Connection>> waiting_;
  std::uint64_t next_serial_ = 1;
  const std::size_t limit_;
};

}  // namespace tidewharf::core::rpc

namespace tidewharf::core::rpc::connections {

// The open connections of one server, shared by the accept loop, the
// connection tasks and the stop. Each connection counts among `pending`
// (which other servers may share) while it waits for a head.
class Sessions {
 public:
  Sessions(asio::any_io_executor executor, std::shared_ptr<PendingConnections> pending)
      : drained_(executor, 1), stopped_(std::move(executor), 1), pending_(std::move(pending)) {}

  bool stopping() const { return stopping_.load(); }

  // A new connection, waiting for its first head.
  bool add(const std::shared_ptr<Connection>& c) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      open_.insert(c);
    }
    pending_->enter(c);
    return true;
  }
  // Waits for its next head (after a kept-alive exchange).
  void awaiting_head(const std::shared_ptr<Connection>& c) { pending_->enter(c); }
  // Its head came: it waits for nothing a stranger could hold it with.
  void head_arrived(Connection& c) { pending_->leave(c); }
  void authorise(Connection& c) {
    c.authorised = true;
    pending_->leave(c);
  }
  void remove(const std::shared_ptr<Connection>& c) {
    pending_->leave(*c);
    std::lock_guard lock(mutex_);
    open_.erase(c);
    if (stopping_ && open_.empty()) drained_.try_send(boost::system::error_code{});
  }
  // Closes the oldest connection waiting for a head, to free its
  // descriptor; false when there is none.
  bool evict_oldest_pending() { return pending_->evict_oldest(); }
  // Idle connections are closed (closing, unlike cancelling, also fails a
  // read about to be issued), and so are those writing a stream, which
  // would never finish by themselves; busy ones close after their answer.
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopped_.try_send(boost::system::error_code{});
    for (const auto& c : open_) {
      asio::post(c->socket.get_executor(), [c] {
        if (auto upgraded = c->upgraded.lock()) {
          upgraded->stop();
        } else if (!c->busy || c->streaming) {
          close_now(*c);
        }
      });
    }
    if (open_.empty()) drained_.try_send(boost::system::error_code{});
  }
  // Closes every connection still open after a stop, a busy one included:
  // its call is abandoned as if its client had gone (cancelled where it
  // waits), so a call that would never end by itself cannot hold the stop.
  void abandon() {
    std::lock_guard lock(mutex_);
    for (const auto& c : open_) {
      asio::post(c->socket.get_executor(), [c] { close_now(*c); });
    }
  }
  // Finishes once the server stops; for the one task that waits for it
  // (the accept loop, while it waits for room).
  asio::awaitable<void> wait_stopping() {
    if (stopping_) co_return;
    auto received = stopped_.async_receive(asio::as_tuple(asio::use_awaitable));
    co_await std::move(received);
  }
  asio::awaitable<void> wait_drained() {
    auto received = drained_.async_receive(asio::as_tuple(asio::use_awaitable));
    co_await std::move(received);
  }
  // The same wait, given up after `limit`; whether the last connection
  // closed (then there is nothing left to wait for). A wait given up loses
  // nothing: the next one still sees the end.
  asio::awaitable<bool> wait_drained_within(Clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer give_up(co_await asio::this_coro::executor, limit);
    auto drained = wait_drained();
    auto expired = give_up.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto first = co_await (std::move(drained) || std::move(expired));
    co_return first.index() == 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Connection>> open_;
  std::atomic<bool> stopping_{false};
  Signal drained_;
  Signal stopped_;
  const std::shared_ptr<PendingConnections> pending_;
};

}  // namespace tidewharf::core::rpc::connections
