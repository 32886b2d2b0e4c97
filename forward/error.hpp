#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "forward/host_key.hpp"

namespace tidewharf::forward {

// What the SSH client library said went wrong, as far as the failure
// reasons of a remote host need to tell it apart.
enum class SshClientErrorKind { Other, NotAuthenticated, NoAuthMethod, Timeout };

// The error of an SSH forward and of the host-key check of every session.
// Variants in declaration order; what() is the display text.
class SshForwardError : public std::exception {
 public:
  enum class Kind {
    AuthenticationFailed,
    ConnectionFailed,
    ConnectionRefused,
    ChannelOpenFailed,
    ConnectionTimeout,
    LockError,
    IOError,
    LocalPortNotAvailable,
    HostKeyUntrusted,
    HostKeyMismatch,
    SSHError,
    AnyhowError,
  };

  // The five variants that carry nothing.
  static SshForwardError simple(Kind kind);
  static SshForwardError lock_error(std::string text);
  static SshForwardError io_error(std::error_code code);
  static SshForwardError local_port_not_available(std::uint16_t port);
  static SshForwardError host_key_untrusted(HostKey presented);
  static SshForwardError host_key_mismatch(HostKey expected, HostKey presented);
  // The SSH client's error text; `io` when the failure was an operating
  // system error (a refused or unreachable TCP connection).
  static SshForwardError ssh_error(std::string text, SshClientErrorKind client_kind = SshClientErrorKind::Other,
                                   std::optional<std::error_code> io = std::nullopt);
  static SshForwardError anyhow(std::string text);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // The variant's name and what it carries, fields by name.
  std::string debug() const;

  // IOError, and SSHError over an operating-system error.
  const std::optional<std::error_code>& io() const { return io_; }
  SshClientErrorKind client_kind() const { return client_kind_; }
  // HostKeyUntrusted and HostKeyMismatch: the key the server presented.
  const std::optional<HostKey>& presented() const { return presented_; }
  // HostKeyMismatch: the pinned key.
  const std::optional<HostKey>& expected() const { return expected_; }

 private:
  SshForwardError(Kind kind, std::string display) : kind_(kind), display_(std::move(display)) {}

  Kind kind_;
  std::string display_;
  std::string detail_;
  std::optional<std::error_code> io_;
  SshClientErrorKind client_kind_ = SshClientErrorKind::Other;
  std::optional<HostKey> presented_;
  std::optional<HostKey> expected_;
};

// A failure whose text is the whole message (authentication, remote
// commands, discovery): it carries no forward error kind.
class SshSessionError : public std::exception {
 public:
  explicit SshSessionError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace tidewharf::forward
