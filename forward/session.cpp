#include "forward/session.hpp"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "forward/tcp_connect.hpp"
#include "platform/logging.hpp"

namespace tidewharf::forward {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

SshForwardError client_error(ssh_session session) {
  return SshForwardError::ssh_error(ssh_get_error(session));
}

void set_option(ssh_session session, ssh_options_e option, const void* value) {
  if (ssh_options_set(session, option, value) != SSH_OK) throw client_error(session);
}

}  // namespace

SshSession& SshSession::operator=(SshSession&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::exchange(other.session_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SshSession::~SshSession() { release(); }

void SshSession::release() {
  if (session_ != nullptr) {
    // Sends the disconnect message when the session is up.
    ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SshSession::disconnect() {
  if (session_ == nullptr) return;
  if (ssh_is_connected(session_) == 0) {
    throw SshForwardError::ssh_error("the session is not connected");
  }
  ssh_disconnect(session_);
}

SshSession open_ssh_connection(const std::string& address, std::uint16_t port, const std::string& username,
                               const std::optional<HostKey>& expected, std::chrono::milliseconds limit,
                               const ConnectStop* stop) {
  const Clock::time_point deadline = Clock::now() + limit;
  int fd = connect_tcp(address, port, deadline, stop);

  SshSession owner(ssh_new(), fd);
  ssh_session session = owner.raw();
  if (session == nullptr) throw SshForwardError::ssh_error("cannot allocate an SSH session");
  const int no = 0;
  const unsigned int port_value = port;
  const char* nowhere = "/dev/null";
  set_option(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  set_option(session, SSH_OPTIONS_HOST, address.c_str());
  set_option(session, SSH_OPTIONS_PORT, &port_value);
  set_option(session, SSH_OPTIONS_USER, username.c_str());
  set_option(session, SSH_OPTIONS_KNOWNHOSTS, nowhere);
  set_option(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, nowhere);
  set_option(session, SSH_OPTIONS_FD, &fd);

  ssh_set_blocking(session, 0);
  for (;;) {
    const int rc = ssh_connect(session);
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) throw client_error(session);
    const int wait = remaining_ms(deadline);
    if (wait == 0) throw SshConnectTimeout();
    // libssh may also be waiting to write; a short poll keeps it moving.
    poll_unless_stopped(fd, POLLIN, wait < 50 ? wait : 50, stop);
  }
  ssh_set_blocking(session, 1);

  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) throw client_error(session);
  std::unique_ptr<ssh_key_struct, void (*)(ssh_key)> owned_key(key, ssh_key_free);
  verify_host_key(expected, describe_host_key(key));
  return owner;
}

AuthOutcome authenticate(const SshSession& session, const ipc::Authentication& auth) {
  ssh_session s = session.raw();
  auto judge = [s](int rc) {
    switch (rc) {
      case SSH_AUTH_SUCCESS: return AuthOutcome{AuthOutcome::Kind::Accepted, {}};
      case SSH_AUTH_DENIED:
      case SSH_AUTH_PARTIAL: return AuthOutcome{AuthOutcome::Kind::Refused, {}};
      default: return AuthOutcome{AuthOutcome::Kind::ClientError, ssh_get_error(s)};
    }
  };
  if (auth.kind() == ipc::Authentication::Kind::Password) {
    return judge(ssh_userauth_password(s, nullptr, auth.secret().c_str()));
  }
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(auth.secret().c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK ||
      key == nullptr) {
    return {AuthOutcome::Kind::KeyDecodeError,
            "no unencrypted private key could be read (keys protected by a passphrase are not supported)"};
  }
  std::unique_ptr<ssh_key_struct, void (*)(ssh_key)> owned(key, ssh_key_free);
  return judge(ssh_userauth_publickey(s, nullptr, key));
}

SshSession connect_ssh_session(const std::optional<HostKey>& expected, const ipc::RemoteClientConfig& config,
                               std::string_view purpose, std::chrono::milliseconds limit, const ConnectStop* stop) {
  static const auto log = platform::module_logger("forward::ssh");
  SshSession session;
  try {
    session = open_ssh_connection(config.address, config.port, config.username, expected, limit, stop);
  } catch (const SshConnectTimeout&) {
    log->error("connect timeout while {}", purpose);
    throw;
  } catch (const SshForwardError& e) {
    log->error("connect refuse while {}: {}", purpose, e.what());
    throw;
  }
  const AuthOutcome outcome = authenticate(session, config.auth);
  const bool password = config.auth.kind() == ipc::Authentication::Kind::Password;
  switch (outcome.kind) {
    case AuthOutcome::Kind::Accepted:
      return session;
    case AuthOutcome::Kind::Refused:
      throw SshSessionError(password ? "Authentication (with password) failed"
                                     : "Authentication (with publickey) failed");
    case AuthOutcome::Kind::KeyDecodeError:
      throw SshSessionError("Failed to decode secret key: " + outcome.error);
    case AuthOutcome::Kind::ClientError:
      if (password) throw SshSessionError("Authentication (with password) failed: " + outcome.error);
      throw SshForwardError::ssh_error(outcome.error);
  }
  throw SshSessionError("unknown authentication outcome");
}

HostKey fetch_server_host_key(const ipc::RemoteClientConfig& config, std::chrono::milliseconds limit) {
  try {
    SshSession session = open_ssh_connection(config.address, config.port, config.username, std::nullopt, limit);
    try {
      session.disconnect();
    } catch (const SshForwardError& e) {
      // The preview fails either way; the disconnect's own failure adds nothing.
      platform::module_logger("forward::ssh")->debug("preview disconnect: {}", e.what());
    }
  } catch (const SshForwardError& e) {
    if (e.kind() == SshForwardError::Kind::HostKeyUntrusted) return *e.presented();
    throw;
  }
  throw SshSessionError("SSH host key preview unexpectedly trusted host key");
}

}  // namespace tidewharf::forward
