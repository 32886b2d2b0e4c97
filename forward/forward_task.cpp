#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <list>
#include <thread>
#include <vector>

#include "core/rpc/accept_error.hpp"
#include "forward/forward.hpp"
#include "forward/thread_log.hpp"
#include "platform/logging.hpp"
#include "platform/tcp_peer.hpp"

namespace tidewharf::forward {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kCopyBuffer = 8 * 1024;

const std::shared_ptr<spdlog::logger>& log() { return forward_thread_log(); }

// Ends the task when the starter stopped listening.
class SendFailed : public SshSessionError {
 public:
  SendFailed() : SshSessionError("the forward's status receiver is gone") {}
};

void send_report(StatusChannel::Sender& reports, StatusMessage message) {
  if (!reports.send(std::move(message))) throw SendFailed();
}

void report_step(const std::shared_ptr<StatusCell>& status, StatusChannel::Sender& reports, SshForwardStatus step) {
  {
    std::unique_lock lock(status->mutex);
    status->value = step;
  }
  send_report(reports, step);
}

struct ChannelOpen {
  ssh_channel channel = nullptr;
  bool timed_out = false;
  std::string error;
};

// A direct-streamlocal channel being opened without blocking: each step()
// sends or checks the request once, so the loop that drives it goes on
// copying the other connections meanwhile.
class PendingOpen {
 public:
  PendingOpen(ssh_session session, std::string path, std::chrono::milliseconds limit)
      : session_(session), path_(std::move(path)), deadline_(Clock::now() + limit) {
    channel_ = ssh_channel_new(session);
    if (channel_ == nullptr) {
      outcome_.emplace();
      outcome_->error = ssh_get_error(session);
    }
  }
  PendingOpen(const PendingOpen&) = delete;
  PendingOpen& operator=(const PendingOpen&) = delete;
  ~PendingOpen() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
  }

  // The outcome once there is one (the channel then belongs to the caller).
  const std::optional<ChannelOpen>& step() {
    if (outcome_) return outcome_;
    const int was_blocking = ssh_is_blocking(session_);
    ssh_set_blocking(session_, 0);
    const int rc = ssh_channel_open_forward_unix(channel_, path_.c_str(), "127.0.0.1", 0);
    ssh_set_blocking(session_, was_blocking);
    if (rc == SSH_OK) {
      outcome_.emplace();
      outcome_->channel = std::exchange(channel_, nullptr);
    } else if (rc == SSH_ERROR) {
      outcome_.emplace();
      outcome_->error = ssh_get_error(session_);
    } else if (Clock::now() >= deadline_) {
      outcome_.emplace();
      outcome_->timed_out = true;
    }
    return outcome_;
  }
  // How long a poll may wait before the next step is due.
  int wait_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 50));
  }

 private:
  ssh_session session_;
  std::string path_;
  Clock::time_point deadline_;
  ssh_channel channel_ = nullptr;
  std::optional<ChannelOpen> outcome_;
};

// A direct-streamlocal channel to the path, waited for no longer than the
// limit.
ChannelOpen open_streamlocal(ssh_session session, const std::string& path, std::chrono::milliseconds limit) {
  PendingOpen open(session, path, limit);
  while (!open.step()) {
    pollfd p{ssh_get_fd(session), POLLIN, 0};
    ::poll(&p, 1, open.wait_ms());
  }
  return *open.step();
}

// One forwarded connection: the local socket and its channel. Neither side
// is ever waited for: bytes one side cannot take yet are kept (one buffer
// per direction) and nothing more is read from the other side until they
// are gone, so a peer that stops reading stalls its own connection only.
struct Bridge {
  int fd = -1;
  ssh_channel channel = nullptr;
  std::string to_local;  // channel bytes the local side has not taken yet
  std::size_t to_local_at = 0;
  std::string to_remote;  // local bytes the channel's window has no room for yet
  std::size_t to_remote_at = 0;
  bool local_eof = false;
  bool eof_sent = false;
  bool remote_eof = false;
  std::uint64_t to_remote_bytes = 0;
  std::uint64_t from_remote_bytes = 0;
  std::string error;

  bool pending() const { return to_local_at < to_local.size(); }
  bool remote_pending() const { return to_remote_at < to_remote.size(); }
  bool done() const { return !error.empty() || (local_eof && remote_eof && !pending()); }

  void close() {
    if (channel != nullptr) {
      if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
      ssh_channel_free(channel);
      channel = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void flush_to_local() {
    while (pending()) {
      const ssize_t n = ::send(fd, to_local.data() + to_local_at, to_local.size() - to_local_at, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        error = std::system_category().message(errno);
        return;
      }
      to_local_at += static_cast<std::size_t>(n);
    }
    to_local.clear();
    to_local_at = 0;
    if (remote_eof) ::shutdown(fd, SHUT_WR);
  }

  // As much of the kept local bytes as the channel's window takes now (the
  // session is non-blocking: a write never waits for the remote side).
  void flush_to_remote() {
    while (remote_pending() && error.empty()) {
      const std::uint32_t window = ssh_channel_window_size(channel);
      if (window == 0) return;
      const std::size_t left = to_remote.size() - to_remote_at;
      const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(left, window));
      const int n = ssh_channel_write(channel, to_remote.data() + to_remote_at, chunk);
      if (n < 0) {
        error = "channel write failed";
        return;
      }
      if (n == 0) return;
      to_remote_at += static_cast<std::size_t>(n);
    }
    if (remote_pending()) return;
    to_remote.clear();
    to_remote_at = 0;
    if (local_eof && !eof_sent) {
      eof_sent = true;
      if (ssh_channel_is_open(channel)) ssh_channel_send_eof(channel);
    }
  }

  void pump_local_to_remote() {
    if (remote_pending() || local_eof) return;
    char buf[kCopyBuffer];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      to_remote.assign(buf, static_cast<std::size_t>(n));
      to_remote_at = 0;
      to_remote_bytes += static_cast<std::uint64_t>(n);
      flush_to_remote();
    } else if (n == 0) {
      local_eof = true;
      flush_to_remote();
    } else if (errno != EAGAIN && errno != EINTR) {
      error = std::system_category().message(errno);
    }
  }

  void pump_remote_to_local() {
    if (pending() || remote_eof) return;
    char buf[kCopyBuffer];
    const int n = ssh_channel_read_nonblocking(channel, buf, sizeof buf, 0);
    if (n > 0) {
      to_local.assign(buf, static_cast<std::size_t>(n));
      to_local_at = 0;
      from_remote_bytes += static_cast<std::uint64_t>(n);
      flush_to_local();
    } else if (n == SSH_ERROR) {
      error = "channel read failed";
    } else if (ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) {
      remote_eof = true;
      ::shutdown(fd, SHUT_WR);
      if (ssh_channel_is_closed(channel)) local_eof = true;
    }
  }

  bool remote_has_data() { return !pending() && !remote_eof && ssh_channel_poll(channel, 0) != 0; }
};

void finish(Bridge& bridge) {
  if (!bridge.error.empty()) {
    log()->error("Bidirectional copy error: {}", bridge.error);
  } else {
    log()->debug("Forwarded {} bytes to remote, {} bytes from remote", bridge.to_remote_bytes,
                 bridge.from_remote_bytes);
  }
  bridge.close();
}

// Only the user running the forward (or root) may use it: the channel
// carries the saved credential's rights on the remote engine.
bool peer_allowed(int fd) {
  sockaddr_storage local{}, peer{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  const auto uid = platform::loopback_peer_uid(local, peer);
  if (uid && (*uid == ::getuid() || *uid == 0)) return true;
  log()->warn("refused a forwarded connection from another user (uid {})",
              uid ? std::to_string(*uid) : std::string("unknown"));
  return false;
}

// The server's end of the session may hold back the rest of an answer
// until what it sent so far is acknowledged (its small writes wait for
// that). Our kernel would delay that acknowledgement by tens of
// milliseconds hoping to piggy-back it on a reply that never comes: before
// each wait, whatever came is acknowledged at once. Quick acknowledgement
// is no lasting socket setting, so it is asked for again every time.
void acknowledge_now(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

int bind_listener(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    const int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
}

}  // namespace

const std::shared_ptr<spdlog::logger>& forward_thread_log() {
  static const auto* logger = new std::shared_ptr<spdlog::logger>(platform::module_logger("forward::ssh"));
  return *logger;
}

void run_ssh_forward(const ipc::RemoteClientConfig& config, const std::optional<HostKey>& expected,
                     const std::shared_ptr<StatusCell>& status, StatusChannel::Sender& reports,
                     const ShutdownReceiver& shutdown, std::uint16_t port, const ForwardLimits& limits) {
  log()->info("Init");
  send_report(reports, SshForwardStatus::Init);

  SshSession session;
  try {
    session = open_ssh_connection(config.address, config.port, config.username, expected, limits.connect,
                                  limits.stop.get());
  } catch (const SshConnectTimeout& e) {
    log()->error("connect timeout");
    send_report(reports, SshForwardError::simple(SshForwardError::Kind::ConnectionTimeout));
    throw;
  } catch (const SshForwardError& e) {
    log()->error("connect refuse: {}", e.what());
    const bool key = e.kind() == SshForwardError::Kind::HostKeyUntrusted ||
                     e.kind() == SshForwardError::Kind::HostKeyMismatch;
    SshForwardError reported = key ? e : SshForwardError::simple(SshForwardError::Kind::ConnectionRefused);
    send_report(reports, reported);
    throw reported;
  }

  log()->info("Authenticating");
  report_step(status, reports, SshForwardStatus::Authenticating);
  const AuthOutcome auth = authenticate(session, config.auth);
  const bool password = config.auth.kind() == ipc::Authentication::Kind::Password;
  const auto auth_failed = [&](std::string text) {
    send_report(reports, SshForwardError::simple(SshForwardError::Kind::AuthenticationFailed));
    throw SshSessionError(std::move(text));
  };
  switch (auth.kind) {
    case AuthOutcome::Kind::Accepted:
      break;
    case AuthOutcome::Kind::Refused:
      auth_failed(password ? "Authentication (with password) failed" : "Authentication (with publickey) failed");
      break;
    case AuthOutcome::Kind::KeyDecodeError:
      log()->error("decode secret key failed: {}", auth.error);
      auth_failed("Failed to decode secret key: " + auth.error);
      break;
    case AuthOutcome::Kind::ClientError:
      if (!password) throw SshForwardError::ssh_error(auth.error);
      log()->error("authenticate password failed: {}", auth.error);
      auth_failed("Authentication (with password) failed");
      break;
  }
  log()->info("Authenticated");
  report_step(status, reports, SshForwardStatus::Authenticated);
  log()->info("Connecting");
  report_step(status, reports, SshForwardStatus::Connecting);

  const int listener = bind_listener(port);
  if (listener < 0) {
    send_report(reports, SshForwardError::local_port_not_available(port));
    throw SshForwardError::io_error(std::error_code(-listener, std::system_category()));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } listener_closer{listener};
  log()->info("forward on local: 127.0.0.1:{}", port);
  log()->info("Connected");
  report_step(status, reports, SshForwardStatus::Connected);

  log()->info("Verifying docker.sock forwarding to {}...", config.socket_path);
  {
    ChannelOpen probe = open_streamlocal(session.raw(), config.socket_path, limits.verify);
    if (probe.timed_out) {
      log()->error("Timeout while verifying docker.sock forwarding");
      send_report(reports, SshForwardError::simple(SshForwardError::Kind::ConnectionTimeout));
      throw SshSessionError("Forwarding verification timeout");
    }
    if (probe.channel == nullptr) {
      log()->error("Failed to open docker.sock channel: {}", probe.error);
      send_report(reports, SshForwardError::simple(SshForwardError::Kind::ChannelOpenFailed));
      throw SshForwardError::ssh_error(probe.error);
    }
    // Released without a byte sent on it.
    ssh_channel_close(probe.channel);
    ssh_channel_free(probe.channel);
  }
  log()->info("Forwarding verified successfully");
  report_step(status, reports, SshForwardStatus::Forwarding);

  // From here on the session never blocks: every wait is the poll below.
  ssh_set_blocking(session.raw(), 0);
  ssh_event event = ssh_event_new();
  std::unique_ptr<ssh_event_struct, void (*)(ssh_event)> event_owner(event, ssh_event_free);
  ssh_event_add_session(event, session.raw());
  std::list<Bridge> bridges;
  // The connection whose channel is being opened, and that open: accepting
  // waits for it (connections queue in the listener's backlog), copying
  // does not.
  int opening_fd = -1;
  std::optional<PendingOpen> opening;
  // A stop that came while a channel was being opened takes effect once the
  // open has finished.
  bool stopping = false;
  // From an accept that failed for want of descriptors to the next that
  // succeeds.
  bool short_of_descriptors = false;
  const auto close_all = [&] {
    for (Bridge& b : bridges) b.close();
    bridges.clear();
    opening.reset();
    if (opening_fd >= 0) ::close(opening_fd);
    opening_fd = -1;
  };
  try {
    for (;;) {
      if (opening) {
        if (const auto& result = opening->step()) {
          const ChannelOpen open = *result;
          const int fd = std::exchange(opening_fd, -1);
          opening.reset();
          if (open.timed_out) {
            log()->error("channel_open_direct_streamlocal timeout");
            ::close(fd);
            send_report(reports, SshForwardError::simple(SshForwardError::Kind::ConnectionTimeout));
          } else if (open.channel == nullptr) {
            log()->error("channel_open_direct_streamlocal failed: {}", open.error);
            ::close(fd);
            send_report(reports, SshForwardError::simple(SshForwardError::Kind::ChannelOpenFailed));
          } else {
            Bridge bridge;
            bridge.fd = fd;
            bridge.channel = open.channel;
            bridges.push_back(std::move(bridge));
          }
        }
      }
      if (stopping && !opening) break;

      std::vector<pollfd> fds;
      fds.push_back({stopping ? -1 : shutdown.fd(), POLLIN, 0});
      fds.push_back({opening ? -1 : listener, POLLIN, 0});
      const bool session_up = ssh_is_connected(session.raw()) != 0;
      short session_events = POLLIN;
      if (session_up && (ssh_get_poll_flags(session.raw()) & SSH_WRITE_PENDING) != 0) session_events |= POLLOUT;
      fds.push_back({session_up ? ssh_get_fd(session.raw()) : -1, session_events, 0});
      bool ready = false;
      for (Bridge& b : bridges) {
        short events = 0;
        if (!b.local_eof && !b.remote_pending()) events |= POLLIN;
        if (b.pending()) events |= POLLOUT;
        // Nothing asked of a connection waiting for the remote window: its
        // hang-up would otherwise wake the poll again and again.
        fds.push_back({events == 0 ? -1 : b.fd, events, 0});
        if (b.remote_has_data()) ready = true;
      }
      const int wait = ready ? 0 : opening ? opening->wait_ms() : 1000;
      if (session_up && wait > 0) acknowledge_now(ssh_get_fd(session.raw()));
      if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) {
        throw SshForwardError::io_error(std::error_code(errno, std::system_category()));
      }
      if (fds[0].revents != 0) {
        stopping = true;
        if (!opening) break;
      }
      if (fds[2].revents != 0) ssh_event_dopoll(event, 0);

      std::size_t i = 3;
      for (Bridge& b : bridges) {
        const short revents = fds[i++].revents;
        if (revents & POLLOUT) b.flush_to_local();
        // A window the remote side has grown since is used at once.
        if (b.error.empty()) b.flush_to_remote();
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && b.error.empty()) b.pump_local_to_remote();
        if (b.error.empty()) b.pump_remote_to_local();
      }
      for (auto it = bridges.begin(); it != bridges.end();) {
        if (it->done()) {
          finish(*it);
          it = bridges.erase(it);
        } else {
          ++it;
        }
      }

      if (!opening && (fds[1].revents & POLLIN)) {
        const int injected = limits.accept_fault ? limits.accept_fault() : 0;
        const int fd = injected != 0 ? -1 : ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          const int failure = injected != 0 ? injected : errno;
          if (failure != EAGAIN && failure != EINTR) {
            const boost::system::error_code ec(failure, boost::system::system_category());
            // A want of descriptors lasts: it is told once, not at every
            // retry, until an accept succeeds again.
            const bool shortage = core::rpc::descriptor_shortage(ec);
            if (!shortage || !short_of_descriptors) log()->error("Error accepting connection: {}", ec.message());
            short_of_descriptors = shortage;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          continue;
        }
        short_of_descriptors = false;
        if (!peer_allowed(fd)) {
          ::close(fd);
          continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        opening_fd = fd;
        opening.emplace(session.raw(), config.socket_path, limits.channel_open);
      }
    }
  } catch (...) {
    // Ending by an error inside the loop: the connections go with the
    // session, which only lives on this thread.
    close_all();
    throw;
  }

  log()->info("Closing forward IO thread");
  log()->info("Cleaning up resources");
  close_all();
  ssh_set_blocking(session.raw(), 1);
  session.disconnect();
  report_step(status, reports, SshForwardStatus::Closed);
}

}  // namespace tidewharf::forward
