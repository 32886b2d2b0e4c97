#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "forward/connect_stop.hpp"
#include "forward/error.hpp"
#include "forward/host_key.hpp"
#include "ipc_types/host.hpp"

struct ssh_session_struct;

namespace tidewharf::forward {

// How long the connect of a session may take: the TCP connection, the
// version exchange and the first key exchange with the host-key check.
inline constexpr std::chrono::milliseconds kConnectLimit{30'000};

// The connect ran out of time ("SSH connection timeout").
class SshConnectTimeout : public SshSessionError {
 public:
  SshConnectTimeout() : SshSessionError("SSH connection timeout") {}
};

// One SSH session and the TCP connection under it. libssh sessions are not
// thread-safe: a session is used by one thread at a time, and never by an
// io_context thread. Dropping it disconnects.
class SshSession {
 public:
  SshSession() = default;
  // Owns both: libssh does not close a socket it was handed.
  SshSession(ssh_session_struct* session, int fd) : session_(session), fd_(fd) {}
  SshSession(SshSession&& other) noexcept
      : session_(std::exchange(other.session_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}
  SshSession& operator=(SshSession&& other) noexcept;
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession();

  ssh_session_struct* raw() const { return session_; }
  explicit operator bool() const { return session_ != nullptr; }
  // Ends the session with reason "by application", empty description;
  // throws SshForwardError SSHError when the request cannot be sent.
  void disconnect();

 private:
  void release();
  ssh_session_struct* session_ = nullptr;
  int fd_ = -1;
};

// Opens the TCP connection (its failures keep their OS error), exchanges
// versions and keys and checks the server's key against `expected` before
// anything else is sent: a refused key disconnects, so no credential ever
// leaves. Reads no SSH configuration file, no known-hosts file and no agent.
// Throws SshConnectTimeout, or SshForwardError: HostKeyUntrusted,
// HostKeyMismatch, or SSHError for every other failure.
// Once `stop` fires (at once when it has), the connect throws
// SshConnectStopped instead.
SshSession open_ssh_connection(const std::string& address, std::uint16_t port, const std::string& username,
                               const std::optional<HostKey>& expected,
                               std::chrono::milliseconds limit = kConnectLimit, const ConnectStop* stop = nullptr);

// The outcome of one authentication request.
struct AuthOutcome {
  enum class Kind { Accepted, Refused, ClientError, KeyDecodeError } kind = Kind::Accepted;
  // The SSH client's or the key decoder's error (never the credential).
  std::string error;
};

// Authenticates as the session's user with the password, or with the
// private key decoded without a passphrase (RSA keys sign with the
// strongest hash the server lists in "server-sig-algs").
AuthOutcome authenticate(const SshSession& session, const ipc::Authentication& auth);

// An authenticated session to the record's host. `purpose` names why, in
// the two error log records of the connect. Throws SshConnectTimeout,
// SshForwardError (the connect's failure, unchanged), or SshSessionError:
// "Authentication (with password) failed[: e]", "Failed to decode secret
// key: e", "Authentication (with publickey) failed" or the client's error.
SshSession connect_ssh_session(const std::optional<HostKey>& expected, const ipc::RemoteClientConfig& config,
                               std::string_view purpose, std::chrono::milliseconds limit = kConnectLimit,
                               const ConnectStop* stop = nullptr);

// The key the host presents, from a bare connection that never
// authenticates. Throws SshConnectTimeout, SshSessionError ("SSH host key
// preview unexpectedly trusted host key") or the connect's SshForwardError.
HostKey fetch_server_host_key(const ipc::RemoteClientConfig& config, std::chrono::milliseconds limit = kConnectLimit);

}  // namespace tidewharf::forward
