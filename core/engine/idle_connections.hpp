#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tidewharf::core::engine {

// The engine connections of one client that finished an exchange and may
// carry the next one. They are kept as bare descriptors, not as sockets, so
// a connection made on one executor can serve a call on another (every
// socket belongs to the io_context that made it; a descriptor to none).
// A connection idle for longer than kMaxIdleTime is closed, by the next
// use or, when none comes, by a sweep of the process's own: a client that
// is no longer used leaves nothing open behind. Safe from any thread; made
// only by make_shared (the sweep holds it weakly).
class IdleConnections : public std::enable_shared_from_this<IdleConnections> {
 public:
  using Clock = std::chrono::steady_clock;
  // Kept at most this many, and none longer than this; both are small:
  // the point is the next request of a burst, not a standing pool.
  static constexpr std::size_t kMaxIdle = 4;
  static constexpr std::chrono::seconds kMaxIdleTime{5};

  IdleConnections() = default;
  IdleConnections(const IdleConnections&) = delete;
  IdleConnections& operator=(const IdleConnections&) = delete;
  ~IdleConnections();

  // The most recently kept connection that is still open and quiet (the
  // peer has neither closed it nor sent anything unasked); nullopt when
  // there is none. The caller owns the descriptor.
  std::optional<int> take();
  // Keeps the descriptor for a later take; the oldest goes when full.
  void put(int fd);
  // Closes the connections idle for too long; whether any are left.
  bool expire();
  // Closes every kept connection.
  void clear();

 private:
  struct Idle {
    int fd;
    Clock::time_point since;
  };
  // Takes out the entries idle for too long (and, with `room`, the oldest
  // when full); their descriptors, to close outside the lock.
  std::vector<int> take_old(Clock::time_point now, bool room);

  std::mutex mutex_;
  std::vector<Idle> idle_;
  bool swept_ = false;  // the sweep knows of this set
};

}  // namespace tidewharf::core::engine
