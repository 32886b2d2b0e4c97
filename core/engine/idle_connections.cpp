#include "core/engine/idle_connections.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <thread>
#include <utility>

namespace tidewharf::core::engine {

namespace {

// Whether a kept connection can carry a request: open, with nothing to read.
// End of stream means the peer closed it; bytes nobody asked for mean the
// connection is out of step with its exchanges. Either way it is no use.
bool idle_connection_usable(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void close_all(const std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
}

// Closes the connections of every set that have been idle too long, once a
// second, on a thread that runs only while some set keeps a connection (it
// ends by itself after the last one goes, and starts again with the next).
// It touches descriptors only, never an executor, so it holds no program's
// runtime open and needs none to be running.
class IdleSweep {
 public:
  // Never destroyed: its thread may still be between two sweeps as the
  // program exits.
  static IdleSweep& instance() {
    static IdleSweep* sweep = new IdleSweep;
    return *sweep;
  }

  void watch(std::weak_ptr<IdleConnections> set) {
    std::lock_guard lock(mutex_);
    watched_.push_back(std::move(set));
    if (running_) return;
    running_ = true;
    std::thread([this] { run(); }).detach();
  }

 private:
  static constexpr std::chrono::seconds kEvery{1};

  void run() {
    std::unique_lock lock(mutex_);
    while (!watched_.empty()) {
      wake_.wait_for(lock, kEvery);
      std::vector<std::weak_ptr<IdleConnections>> sets;
      sets.swap(watched_);
      lock.unlock();
      std::vector<std::weak_ptr<IdleConnections>> kept;
      for (auto& weak : sets) {
        // A set whose client is gone closed its connections itself.
        if (auto set = weak.lock(); set && set->expire()) kept.push_back(std::move(weak));
      }
      lock.lock();
      for (auto& weak : kept) watched_.push_back(std::move(weak));
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::weak_ptr<IdleConnections>> watched_;
  bool running_ = false;
};

}  // namespace

IdleConnections::~IdleConnections() { clear(); }

std::vector<int> IdleConnections::take_old(Clock::time_point now, bool room) {
  std::vector<int> old;
  while (!idle_.empty() && (now - idle_.front().since > kMaxIdleTime || (room && idle_.size() >= kMaxIdle))) {
    old.push_back(idle_.front().fd);
    idle_.erase(idle_.begin());
  }
  return old;
}

std::optional<int> IdleConnections::take() {
  std::vector<int> stale;
  std::optional<int> found;
  {
    std::lock_guard lock(mutex_);
    stale = take_old(Clock::now(), false);
    // The most recent first: the one least likely to have been closed.
    while (!idle_.empty() && !found) {
      const int fd = idle_.back().fd;
      idle_.pop_back();
      if (idle_connection_usable(fd)) {
        found = fd;
      } else {
        stale.push_back(fd);
      }
    }
  }
  close_all(stale);
  return found;
}

void IdleConnections::put(int fd) {
  // Kept across a program's own child starts, a connection would stay open
  // in the child after this side let it go.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::vector<int> old;
  bool to_sweep = false;
  {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    old = take_old(now, true);
    idle_.push_back({fd, now});
    to_sweep = !std::exchange(swept_, true);
  }
  close_all(old);
  if (to_sweep) IdleSweep::instance().watch(weak_from_this());
}

bool IdleConnections::expire() {
  std::vector<int> old;
  bool left = false;
  {
    std::lock_guard lock(mutex_);
    old = take_old(Clock::now(), false);
    left = !idle_.empty();
    // Left without connections, the set is forgotten by the sweep; the
    // next put makes it known again.
    if (!left) swept_ = false;
  }
  close_all(old);
  return left;
}

void IdleConnections::clear() {
  std::vector<Idle> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(idle_);
  }
  for (const Idle& idle : all) ::close(idle.fd);
}

}  // namespace tidewharf::core::engine
