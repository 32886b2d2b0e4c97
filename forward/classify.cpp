#include "forward/classify.hpp"

namespace tidewharf::forward {

core::host_resolver::UnreachableReason classify_forward_error(const SshForwardError& error) {
  using R = core::host_resolver::UnreachableReason;
  using K = SshForwardError::Kind;
  if (error.kind() == K::AuthenticationFailed) return R::AuthenticationFailed;
  if (error.kind() == K::SSHError && (error.client_kind() == SshClientErrorKind::NotAuthenticated ||
                                      error.client_kind() == SshClientErrorKind::NoAuthMethod)) {
    return R::AuthenticationFailed;
  }
  if (error.kind() == K::ConnectionTimeout ||
      (error.kind() == K::SSHError && error.client_kind() == SshClientErrorKind::Timeout)) {
    return R::TimedOut;
  }
  std::optional<std::error_condition> io;
  if (error.kind() == K::ConnectionRefused) io = std::make_error_condition(std::errc::connection_refused);
  if ((error.kind() == K::IOError || error.kind() == K::SSHError) && error.io()) {
    io = error.io()->default_error_condition();
  }
  if (!io) return R::Other;
  if (*io == std::errc::permission_denied) return R::AuthenticationFailed;
  if (*io == std::errc::connection_refused) return R::ConnectionRefused;
  if (*io == std::errc::host_unreachable || *io == std::errc::network_unreachable) return R::NetworkUnreachable;
  if (*io == std::errc::timed_out) return R::TimedOut;
  return R::Other;
}

}  // namespace tidewharf::forward
