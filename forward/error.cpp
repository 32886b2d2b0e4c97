#include "forward/error.hpp"

#include <stdexcept>

namespace tidewharf::forward {
namespace {

const char* kind_name(SshForwardError::Kind kind) {
  using K = SshForwardError::Kind;
  switch (kind) {
    case K::AuthenticationFailed: return "AuthenticationFailed";
    case K::ConnectionFailed: return "ConnectionFailed";
    case K::ConnectionRefused: return "ConnectionRefused";
    case K::ChannelOpenFailed: return "ChannelOpenFailed";
    case K::ConnectionTimeout: return "ConnectionTimeout";
    case K::LockError: return "LockError";
    case K::IOError: return "IOError";
    case K::LocalPortNotAvailable: return "LocalPortNotAvailable";
    case K::HostKeyUntrusted: return "HostKeyUntrusted";
    case K::HostKeyMismatch: return "HostKeyMismatch";
    case K::SSHError: return "SSHError";
    case K::AnyhowError: return "AnyhowError";
  }
  return "Unknown";
}

std::string io_text(const std::error_code& code) {
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

}  // namespace

SshForwardError SshForwardError::simple(Kind kind) {
  switch (kind) {
    case Kind::AuthenticationFailed: return {kind, "Authentication failed"};
    case Kind::ConnectionFailed: return {kind, "Connection failed"};
    case Kind::ConnectionRefused: return {kind, "Connection refused"};
    case Kind::ChannelOpenFailed: return {kind, "Failed to open channel"};
    case Kind::ConnectionTimeout: return {kind, "Connection timed out"};
    default: break;
  }
  throw std::logic_error(std::string("SshForwardError::simple of a variant with data: ") + kind_name(kind));
}

SshForwardError SshForwardError::lock_error(std::string text) {
  SshForwardError e(Kind::LockError, "Failed to acquire lock: " + text);
  e.detail_ = std::move(text);
  return e;
}

SshForwardError SshForwardError::io_error(std::error_code code) {
  SshForwardError e(Kind::IOError, "IO error: " + io_text(code));
  e.io_ = code;
  return e;
}

SshForwardError SshForwardError::local_port_not_available(std::uint16_t port) {
  SshForwardError e(Kind::LocalPortNotAvailable, "Local port not available: " + std::to_string(port));
  e.detail_ = std::to_string(port);
  return e;
}

SshForwardError SshForwardError::host_key_untrusted(HostKey presented) {
  SshForwardError e(Kind::HostKeyUntrusted,
                    "untrusted ssh host key: " + presented.algorithm + " " + presented.fingerprint);
  e.presented_ = std::move(presented);
  return e;
}

SshForwardError SshForwardError::host_key_mismatch(HostKey expected, HostKey presented) {
  SshForwardError e(Kind::HostKeyMismatch, "ssh host key mismatch: expected " + expected.algorithm + " " +
                                               expected.fingerprint + ", got " + presented.algorithm + " " +
                                               presented.fingerprint);
  e.expected_ = std::move(expected);
  e.presented_ = std::move(presented);
  return e;
}

SshForwardError SshForwardError::ssh_error(std::string text, SshClientErrorKind client_kind,
                                           std::optional<std::error_code> io) {
  SshForwardError e(Kind::SSHError, "SSH error: " + text);
  e.detail_ = std::move(text);
  e.client_kind_ = client_kind;
  e.io_ = io;
  return e;
}

SshForwardError SshForwardError::anyhow(std::string text) {
  SshForwardError e(Kind::AnyhowError, text);
  e.detail_ = std::move(text);
  return e;
}

std::string SshForwardError::debug() const {
  std::string out = kind_name(kind_);
  switch (kind_) {
    case Kind::HostKeyUntrusted:
      return out + " { algorithm: \"" + presented_->algorithm + "\", fingerprint: \"" + presented_->fingerprint +
             "\" }";
    case Kind::HostKeyMismatch:
      return out + " { expected_algorithm: \"" + expected_->algorithm + "\", expected_fingerprint: \"" +
             expected_->fingerprint + "\", actual_algorithm: \"" + presented_->algorithm +
             "\", actual_fingerprint: \"" + presented_->fingerprint + "\" }";
    case Kind::IOError:
      return out + "(" + io_text(*io_) + ")";
    case Kind::LockError:
    case Kind::LocalPortNotAvailable:
    case Kind::SSHError:
    case Kind::AnyhowError:
      return out + "(\"" + detail_ + "\")";
    default:
      return out;
  }
}

}  // namespace tidewharf::forward
