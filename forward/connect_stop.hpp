#pragma once

// The program's stop as its SSH connects see it. A connect waits for a host
// for up to its limit (30 s); once the program stops, a connect under way
// ends at once and any later one fails before it begins, so a host that
// never answers cannot hold the program's exit. One per program, shared by
// every connect; any thread.

#include "forward/error.hpp"

namespace tidewharf::forward {

// A connect the program's stop ended ("the program is stopping").
class SshConnectStopped : public SshSessionError {
 public:
  SshConnectStopped() : SshSessionError("the program is stopping") {}
};

class ConnectStop {
 public:
  ConnectStop();
  ~ConnectStop();
  ConnectStop(const ConnectStop&) = delete;
  ConnectStop& operator=(const ConnectStop&) = delete;

  // Idempotent.
  void fire();
  bool fired() const;
  // Readable once fired, for a poll beside the connect's own socket.
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits up to `timeout_ms` for `events` on `fd`, as poll would (its result),
// unless `stop` fires first: then throws SshConnectStopped. Without a stop,
// a plain poll.
int poll_unless_stopped(int fd, short events, int timeout_ms, const ConnectStop* stop);

}  // namespace tidewharf::forward
