/*
 * Runs each SSH forward on a thread of its own and lets other threads stop it, read its status and
 * wait for its end. start_forward gives the thread its own copies of the settings plus one end of
 * a socket pair, and keeps the other end and a ForwardTask in the handle. stop_forward only
 * signals; the waiting is done through the task's shared future. A thread that outlasts its
 * ForwardTask moves to a process-wide list guarded by a mutex, which wait_forward_tasks_ended
 * works through later.
 */
#include "forward/forward.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <random>
#include <thread>

#include "forward/thread_log.hpp"
#include "platform/logging.hpp"

namespace tidewharf::forward {

ShutdownSender& ShutdownSender::operator=(ShutdownSender&& other) noexcept {
  // Without this check a self-assignment would close the descriptor and then keep its number, to
  // be closed a second time by the destructor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ShutdownSender::~ShutdownSender() {
  if (fd_ >= 0) ::close(fd_);
}

// The socket is non-blocking, so this returns at once. A moved-from sender holds -1, for which the
// call fails and gives false.
bool ShutdownSender::send() {
  const char byte = 1;
  return ::send(fd_, &byte, 1, MSG_NOSIGNAL) == 1;
}

ShutdownReceiver::~ShutdownReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_channel() {
  // A socket pair rather than a pipe: a send after the task ended fails
  // instead of raising SIGPIPE.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
    throw std::system_error(errno, std::system_category(), "socketpair");
  }
  return {ShutdownSender(fds[1]), ShutdownReceiver(fds[0])};
}

SshForward::SshForward(ipc::RemoteClientConfig config, std::optional<HostKey> expected, std::uint16_t port,
                       ForwardLimits limits)
    : config_(std::move(config)), expected_(std::move(expected)), port_(port), limits_(limits) {}

namespace {

// Tries the port with a short-lived socket on the wildcard address. SO_REUSEADDR is left unset, so
// the bind gets no leniency towards addresses still in use. A socket that cannot be created counts
// as a port that is not free.
bool can_bind(int family, int type, std::uint16_t port) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (family == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Only stream sockets can listen; for UDP the bind alone decides.
  if (ok && type == SOCK_STREAM) ok = ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Each probe closes its socket before the next one starts, since an IPv6 wildcard socket may also
// cover IPv4 and would make the following probe fail. The answer therefore reserves nothing.
bool local_port_free(std::uint16_t port) {
  return can_bind(AF_INET6, SOCK_STREAM, port) && can_bind(AF_INET, SOCK_STREAM, port) &&
         can_bind(AF_INET6, SOCK_DGRAM, port) && can_bind(AF_INET, SOCK_DGRAM, port);
}

SshForward create_forward(ipc::RemoteClientConfig config, std::optional<HostKey> expected, ForwardLimits limits) {
  // One generator per thread, seeded on first use, so concurrent callers need no lock.
  static thread_local std::mt19937 random{std::random_device{}()};
  // Both bounds are inclusive, and 65534 still fits the 16-bit port after the cast.
  std::uniform_int_distribution<int> draw(30000, 65534);
  for (int i = 0; i < 100; ++i) {
    const auto port = static_cast<std::uint16_t>(draw(random));
    if (!local_port_free(port)) continue;
    platform::module_logger("forward")->debug("Selected port: {}", port);
    return SshForward(std::move(config), std::move(expected), port, limits);
  }
  throw SshSessionError("No free port found");
}

std::string forwarded_docker_url(const SshForward& forward) {
  return "http://127.0.0.1:" + std::to_string(forward.local_port());
}

SshForwardStatus forward_status(const SshForward& forward) {
  const StatusCell& cell = *forward.status_cell();
  // Readers share the lock, so they do not shut each other out; a writer holding it makes the
  // attempt fail instead of wait.
  std::shared_lock lock(cell.mutex, std::try_to_lock);
  if (!lock.owns_lock()) throw SshSessionError("operation would block");
  return cell.value;
}

namespace {

// A forward thread whose last handle went before it ended.
struct RetiredThread {
  std::thread thread;
  std::shared_future<void> ended;
};

struct RetiredThreads {
  std::mutex mutex;
  std::vector<RetiredThread> threads;
};

// Never destroyed: a thread that outlives every wait ends with the process
// rather than in a destructor's terminate.
RetiredThreads& retired_threads() {
  static auto* retired = new RetiredThreads;
  return *retired;
}

bool ended_within(const std::shared_future<void>& ended, std::chrono::milliseconds limit) {
  // An invalid future belongs to a task that was never started, which counts as ended. A limit of
  // 0 ms only polls.
  return !ended.valid() || ended.wait_for(limit) == std::future_status::ready;
}

}  // namespace

ForwardTask::~ForwardTask() {
  // Nothing is left to do when wait_ended has already joined the thread or none was started.
  // Otherwise it must be joined or moved away here, because destroying a joinable std::thread
  // terminates the process.
  if (!thread_.joinable()) return;
  // Its end is the thread's last step: the join takes no time.
  if (ended_within(ended_, std::chrono::milliseconds(0))) {
    thread_.join();
    return;
  }
  RetiredThreads& retired = retired_threads();
  std::lock_guard lock(retired.mutex);
  retired.threads.push_back(RetiredThread{std::move(thread_), ended_});
}

bool ForwardTask::wait_ended(std::chrono::milliseconds limit) {
  // The lock is held during the wait, so two callers cannot both join. A second caller queues
  // behind the first before its own limit starts: with 5 s each, it may take nearly 10 s. Once
  // joined, later calls return true at once.
  std::lock_guard lock(mutex_);
  if (!ended_within(ended_, limit)) return false;
  if (thread_.joinable()) thread_.join();
  return true;
}

// The limit applies to each thread, not to the whole call: two tasks and one retired thread at 5 s
// each can block for 15 s. Null tasks are skipped.
std::vector<std::string> wait_forward_tasks_ended(const std::vector<NamedForwardTask>& tasks,
                                                  std::chrono::milliseconds each) {
  std::vector<std::string> left;
  for (const auto& [name, task] : tasks) {
    if (task && !task->wait_ended(each)) left.push_back(name);
  }
  std::vector<RetiredThread> retired;
  {
    RetiredThreads& all = retired_threads();
    std::lock_guard lock(all.mutex);
    // Taking the list out keeps the mutex free during the waits, so a ForwardTask destroyed
    // meanwhile can still retire its thread.
    retired.swap(all.threads);
  }
  std::vector<RetiredThread> running;
  for (RetiredThread& r : retired) {
    if (ended_within(r.ended, each)) {
      r.thread.join();
    } else {
      left.emplace_back("retired forward");
      // The thread is still joinable, so it has to be moved out before the local vector is
      // destroyed.
      running.push_back(std::move(r));
    }
  }
  if (!running.empty()) {
    RetiredThreads& all = retired_threads();
    std::lock_guard lock(all.mutex);
    // Appended rather than swapped back, which keeps threads retired during the waits.
    for (RetiredThread& r : running) all.threads.push_back(std::move(r));
  }
  return left;
}

std::size_t retired_forward_threads() {
  RetiredThreads& all = retired_threads();
  std::lock_guard lock(all.mutex);
  return all.threads.size();
}

namespace {

// What one forward task owns while it runs.
struct TaskInputs {
  ipc::RemoteClientConfig config;
  std::optional<HostKey> expected;
  std::shared_ptr<StatusCell> status;
  StatusChannel::Sender reports;
  ShutdownReceiver shutdown;
  std::uint16_t port;
  ForwardLimits limits;
};

}  // namespace

StatusChannel::Receiver start_forward(SshForward& forward) {
  auto [reports, receiver] = StatusChannel::make();
  auto [shutdown_sender, shutdown_receiver] = make_shutdown_channel();
  // On a restart, emplace destroys the earlier sender; its descriptor closes and the earlier task
  // sees the hang-up.
  forward.shutdown_.emplace(std::move(shutdown_sender));
  // Settings are copied because the thread may outlive the handle. The status cell is shared, so
  // the handle can read what the task writes.
  auto inputs = std::make_unique<TaskInputs>(TaskInputs{forward.config_, forward.expected_, forward.status_,
                                                        std::move(reports), std::move(shutdown_receiver),
                                                        forward.port_, forward.limits_});
  auto ended = std::make_shared<std::promise<void>>();
  auto task = std::make_shared<ForwardTask>();
  task->ended_ = ended->get_future().share();
  task->thread_ = std::thread([inputs = std::move(inputs), ended]() mutable {
    {
      // Everything the task holds goes before its end is told.
      std::unique_ptr<TaskInputs> own = std::move(inputs);
      try {
        run_ssh_forward(own->config, own->expected, own->status, own->reports, own->shutdown, own->port,
                        own->limits);
      } catch (const std::exception& e) {
        // The status channel and the log records already told the failure.
        forward_thread_log()->debug("forward task ended: {}", e.what());
      }
    }
    // OpenSSL's per-thread state goes now, before the status channel's end
    // tells the starter the task is over (the program may exit then).
    OPENSSL_thread_stop();
    // Must stay the last step: ForwardTask joins as soon as the future is ready and relies on the
    // thread having nothing more to do.
    ended->set_value();
  });
  // Replacing the task may drop the last reference to the previous one, whose destructor then
  // joins or retires its thread.
  forward.task_ = std::move(task);
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

void stop_forward(SshForward& forward) {
  if (!forward.shutdown_) throw SshSessionError("Forward is not running");
  std::optional<ShutdownSender> sender = std::move(forward.shutdown_);
  // Moving from an optional leaves it engaged, so without the reset running() would stay true and
  // a second stop would not throw. The local sender closes its end on return, which also wakes the
  // task.
  forward.shutdown_.reset();
  // A task that already ended cannot take it; that is no failure.
  (void)sender->send();
}

}  // namespace tidewharf::forward
