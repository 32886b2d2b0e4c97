#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forward/connect_stop.hpp"
#include "forward/host_key.hpp"
#include "forward/report_channel.hpp"
#include "forward/session.hpp"
#include "forward/status.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::forward {

// The time bounds of a forward task; tests shorten them. Its connects also
// end at the program's stop, when it has one.
struct ForwardLimits {
  std::chrono::milliseconds connect = kConnectLimit;
  std::chrono::milliseconds verify{5'000};
  std::chrono::milliseconds channel_open{10'000};
  std::shared_ptr<const ConnectStop> stop;
  // Runs before each accept of a local connection; an errno it returns
  // stands for the accept's own failure. Only tests pass one: to make
  // accepts fail as they do when no descriptor is left.
  std::function<int()> accept_fault;
};

// The forward's progress, shared by its handle and every task it started.
struct StatusCell {
  mutable std::shared_mutex mutex;
  SshForwardStatus value = SshForwardStatus::Init;
};

using StatusChannel = ReportChannel<StatusMessage>;

// The sending end of a shutdown channel: a message, or dropping it, ends
// the task's accept loop. A pipe, so the task's poll wakes for it.
class ShutdownSender {
 public:
  explicit ShutdownSender(int fd) : fd_(fd) {}
  ShutdownSender(ShutdownSender&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ShutdownSender& operator=(ShutdownSender&& other) noexcept;
  ~ShutdownSender();
  // False when the task has already ended.
  bool send();

 private:
  int fd_;
};

// The task's end: readable once a message came or the sender is gone.
class ShutdownReceiver {
 public:
  explicit ShutdownReceiver(int fd) : fd_(fd) {}
  ShutdownReceiver(ShutdownReceiver&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~ShutdownReceiver();
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_channel();

// The handle of one forward: the remote engine socket of one host on a
// loopback port. Used under its owner's lock.
class SshForward;

// How long a stop waits for a forward's thread to end: its loop wakes on
// the stop at once, but a task still connecting only ends once its connect,
// authentication or socket check does.
inline constexpr std::chrono::seconds kForwardEndLimit{5};

// The thread of one started forward task, so a program can see it end
// before it exits. A thread still running when the last handle goes is
// kept with the process's retired forward threads, which
// wait_forward_tasks_ended waits for too: none is ever detached.
class ForwardTask {
 public:
  ForwardTask() = default;
  ForwardTask(const ForwardTask&) = delete;
  ForwardTask& operator=(const ForwardTask&) = delete;
  ~ForwardTask();

  // Whether the task ended within the limit (its thread then joined).
  // Blocking: call it off the program's io threads.
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  friend StatusChannel::Receiver start_forward(SshForward& forward);
  std::mutex mutex_;
  std::thread thread_;
  std::shared_future<void> ended_;
};

// A forward task under the name its program knows it by.
using NamedForwardTask = std::pair<std::string, std::shared_ptr<ForwardTask>>;

// Waits for each task in turn, then for every retired thread still
// running, at most `each` apiece; the names of those that did not end (a
// retired thread's: "retired forward"). Blocking.
std::vector<std::string> wait_forward_tasks_ended(const std::vector<NamedForwardTask>& tasks,
                                                  std::chrono::milliseconds each);
// How many retired threads no wait has seen end yet.
std::size_t retired_forward_threads();

class SshForward {
 public:
  SshForward(ipc::RemoteClientConfig config, std::optional<HostKey> expected, std::uint16_t port,
             ForwardLimits limits = {});

  const ipc::RemoteClientConfig& config() const { return config_; }
  const std::optional<HostKey>& expected_host_key() const { return expected_; }
  std::uint16_t local_port() const { return port_; }
  const std::shared_ptr<StatusCell>& status_cell() const { return status_; }
  bool running() const { return shutdown_.has_value(); }
  // The task of the latest start; none before the first.
  const std::shared_ptr<ForwardTask>& task() const { return task_; }

 private:
  friend StatusChannel::Receiver start_forward(SshForward& forward);
  friend void stop_forward(SshForward& forward);

  ipc::RemoteClientConfig config_;
  std::optional<HostKey> expected_;
  std::shared_ptr<StatusCell> status_ = std::make_shared<StatusCell>();
  std::uint16_t port_;
  ForwardLimits limits_;
  std::optional<ShutdownSender> shutdown_;
  std::shared_ptr<ForwardTask> task_;
};

// A new idle handle on a free port (30000..65534, at most 100 draws, each
// tested with TCP and UDP on both wildcard addresses). Throws
// SshSessionError "No free port found".
SshForward create_forward(ipc::RemoteClientConfig config, std::optional<HostKey> expected, ForwardLimits limits = {});

// The port is free for TCP and UDP on the IPv6 and IPv4 wildcard addresses.
bool local_port_free(std::uint16_t port);

// "http://127.0.0.1:" + the port.
std::string forwarded_docker_url(const SshForward& forward);

// The status without waiting; throws SshSessionError "operation would
// block" while a task writes it.
SshForwardStatus forward_status(const SshForward& forward);

// Starts a task on a thread of its own and returns its status channel at
// once. A task of an earlier start sees its shutdown channel close.
StatusChannel::Receiver start_forward(SshForward& forward);

// Asks the task to stop and returns without waiting (see
// stop_forward_client for the stop that waits); throws SshSessionError
// "Forward is not running" when the handle has no running start.
void stop_forward(SshForward& forward);

// The body of one forward task, run on the calling thread until it is told
// to stop or fails; the thread of start_forward drops what it throws.
// Throws SshForwardError, SshSessionError or SshConnectTimeout.
void run_ssh_forward(const ipc::RemoteClientConfig& config, const std::optional<HostKey>& expected,
                     const std::shared_ptr<StatusCell>& status, StatusChannel::Sender& reports,
                     const ShutdownReceiver& shutdown, std::uint16_t port, const ForwardLimits& limits);

}  // namespace tidewharf::forward
