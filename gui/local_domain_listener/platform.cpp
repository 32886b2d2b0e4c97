/*
 * Opens a pair of loopback TCP listeners, one IPv4 and one IPv6, and passes them on through two
 * owning holders. acquire_listeners opens both or neither and returns them in an
 * AcquiredListeners; adopt_listeners moves them into a BoundListeners, reads back their ports and
 * makes them nonblocking; release hands the bare descriptors to the caller. In both holders -1
 * means no socket, and the sockets close before the clean-up runs. System failures are carried in
 * errno, so it must be read or saved before any further call.
 */
#include "gui/local_domain_listener/platform.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tidewharf::gui::local_domain_listener {

namespace {

using core::local_domain::LocalDomainRuntimeDiagnostic;
using core::local_domain::LocalDomainRuntimeState;

// Resetting the descriptor makes a second call do nothing, so a number the system has since reused
// is not closed by mistake.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Binding a port below 1024 without the privilege gives EACCES, so the default port 80 typically
// ends as AccessDeniedOrExcludedPort for an ordinary user.
ListenerErrorKind kind_of_errno(int error) {
  if (error == EADDRINUSE) return ListenerErrorKind::AddressInUse;
  if (error == EACCES || error == EPERM) return ListenerErrorKind::AccessDeniedOrExcludedPort;
  return ListenerErrorKind::RuntimeFailed;
}

}  // namespace

// Gives a listening descriptor that the caller must close, or -1 with errno telling why. Any
// family other than AF_INET is treated as IPv6.
int open_loopback_listener(int family, std::uint16_t port) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  auto fail = [fd] {
    // Closing may overwrite errno, and the caller still needs the value of the call that failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  };
  const int one = 1;
  // Another listener on the address is still refused; only sockets left
  // in TIME_WAIT by earlier connections do not block a restart.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) return fail();
  int bound = 0;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } else {
    // Keeps this socket to IPv6 whatever the system's default is; the option has to be set before
    // the bind.
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) != 0) return fail();
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  }
  // A failed bind skips the listen, so errno belongs to whichever of the two failed.
  if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) return fail();
  return fd;
}

namespace {

// Asks the socket itself, because with port 0 the system picks the number, and separately for each
// family. On failure errno is left for the caller's message.
std::optional<std::uint16_t> local_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

}  // namespace

std::string_view listener_error_text(ListenerErrorKind kind) {
  switch (kind) {
    case ListenerErrorKind::Unsupported: return "privileged Local Domain listeners are unsupported";
    case ListenerErrorKind::AddressInUse: return "Local Domain listener port is already in use";
    case ListenerErrorKind::AccessDeniedOrExcludedPort:
      return "Local Domain listener access was denied or the port is excluded";
    case ListenerErrorKind::ServiceUnavailable: return "Local Domain listener helper is unavailable";
    case ListenerErrorKind::ServiceOutdated: return "Local Domain listener helper version does not match";
    case ListenerErrorKind::AuthenticationFailed: return "Local Domain listener helper authentication failed";
    case ListenerErrorKind::RuntimeFailed: return "Local Domain listener runtime failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new kind is not handled.
  return "Local Domain listener runtime failed";
}

// The two kinds that another port could cure become PortConflict and the rest RuntimeError.
// Unsupported and RuntimeFailed share the general ListenerFailure diagnostic.
ListenerFailureState listener_failure_state(ListenerErrorKind kind) {
  switch (kind) {
    case ListenerErrorKind::AddressInUse:
      return {LocalDomainRuntimeDiagnostic::AddressInUse, LocalDomainRuntimeState::PortConflict};
    case ListenerErrorKind::AccessDeniedOrExcludedPort:
      return {LocalDomainRuntimeDiagnostic::AccessDeniedOrExcludedPort, LocalDomainRuntimeState::PortConflict};
    case ListenerErrorKind::ServiceUnavailable:
      return {LocalDomainRuntimeDiagnostic::PlatformServiceUnavailable, LocalDomainRuntimeState::RuntimeError};
    case ListenerErrorKind::ServiceOutdated:
      return {LocalDomainRuntimeDiagnostic::PlatformServiceOutdated, LocalDomainRuntimeState::RuntimeError};
    case ListenerErrorKind::AuthenticationFailed:
      return {LocalDomainRuntimeDiagnostic::AuthenticationFailed, LocalDomainRuntimeState::RuntimeError};
    case ListenerErrorKind::Unsupported:
    case ListenerErrorKind::RuntimeFailed: break;
  }
  return {LocalDomainRuntimeDiagnostic::ListenerFailure, LocalDomainRuntimeState::RuntimeError};
}

// The action already held runs before it is replaced, or its clean-up would be lost. The source is
// cleared by hand because a move need not empty it, and the action could then run twice.
ListenerCleanup& ListenerCleanup::operator=(ListenerCleanup&& other) noexcept {
  if (this != &other) {
    run();
    action_ = std::move(other.action_);
    other.action_ = nullptr;
  }
  return *this;
}

// The member is emptied before the call, so a second run, even one made from within the action,
// does nothing.
void ListenerCleanup::run() {
  auto action = std::move(action_);
  action_ = nullptr;
  if (action) action();
}

// The source is left with -1 in both places, so its destructor closes nothing that now belongs to
// the new holder.
AcquiredListeners::AcquiredListeners(AcquiredListeners&& other) noexcept
    : cleanup(std::move(other.cleanup)), ipv4(std::exchange(other.ipv4, -1)), ipv6(std::exchange(other.ipv6, -1)) {}

AcquiredListeners::~AcquiredListeners() {
  // The sockets close before the clean-up runs.
  close_fd(ipv4);
  close_fd(ipv6);
  cleanup.run();
}

BoundListeners::BoundListeners(BoundListeners&& other) noexcept
    : ipv4(std::exchange(other.ipv4, -1)),
      ipv6(std::exchange(other.ipv6, -1)),
      cleanup(std::move(other.cleanup)),
      ipv4_port(other.ipv4_port),
      ipv6_port(other.ipv6_port) {}

BoundListeners::~BoundListeners() {
  close_fd(ipv4);
  close_fd(ipv6);
  cleanup.run();
}

// The caller must close both descriptors from here on. The clean-up stays with the holder and runs
// when that is destroyed.
std::pair<int, int> BoundListeners::release() { return {std::exchange(ipv4, -1), std::exchange(ipv6, -1)}; }

SetupStateOrError SocketListenerPlatform::setup_state() const {
  return core::local_domain::LocalDomainSetupState::NotRequired;
}

// Either both sockets are returned or none stays open. The kind of an IPv6 failure is worked out
// before the IPv4 socket closes, since closing may change errno.
AcquireResult SocketListenerPlatform::acquire_listeners() const {
  const int ipv4 = open_loopback_listener(AF_INET, port_);
  if (ipv4 < 0) return kind_of_errno(errno);
  const int ipv6 = open_loopback_listener(AF_INET6, port_);
  if (ipv6 < 0) {
    const ListenerErrorKind kind = kind_of_errno(errno);
    ::close(ipv4);
    return kind;
  }
  // Nothing to balance on this system: the holder stays empty.
  return AcquiredListeners(ListenerCleanup(), ipv4, ipv6);
}

std::optional<ListenerErrorKind> SocketListenerPlatform::setup_service() const { return ListenerErrorKind::Unsupported; }
std::optional<ListenerErrorKind> SocketListenerPlatform::continue_service_setup() const {
  return ListenerErrorKind::Unsupported;
}
std::optional<ListenerErrorKind> SocketListenerPlatform::repair_service() const {
  return ListenerErrorKind::Unsupported;
}
std::optional<ListenerErrorKind> SocketListenerPlatform::remove_service() const {
  return ListenerErrorKind::Unsupported;
}

std::uint16_t local_domain_port_setting() {
  const char* text = std::getenv("TIDEWHARF_LOCAL_DOMAIN_PORT");
  if (text == nullptr || *text == '\0') return 80;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look bad.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // "8080" gives 8080, while "80a" stops at the letter and "70000" is out of range, so both give
  // 80. strtol itself would accept "+80" and " 80"; the checks of the first character refuse them.
  if (errno != 0 || *end != '\0' || value < 1 || value > 65535 || text[0] == '+' || text[0] == '-' || text[0] == ' ') {
    return 80;
  }
  return static_cast<std::uint16_t>(value);
}

// Takes the listeners by value, so they are used up whether or not this succeeds.
std::variant<BoundListeners, std::string> adopt_listeners(AcquiredListeners acquired) {
  BoundListeners bound;
  // Emptying the source keeps its destructor from closing the sockets on return.
  bound.ipv4 = std::exchange(acquired.ipv4, -1);
  bound.ipv6 = std::exchange(acquired.ipv6, -1);
  bound.cleanup = std::move(acquired.cleanup);
  // A failure below drops `bound`: both sockets close, then the clean-up.
  const std::optional<std::uint16_t> v4 = local_port(bound.ipv4);
  // The message is built before `bound` is destroyed, so closing the sockets cannot change the
  // errno it reports.
  if (!v4) return std::string("failed to read IPv4 listener address: ") + std::strerror(errno);
  const std::optional<std::uint16_t> v6 = local_port(bound.ipv6);
  if (!v6) return std::string("failed to read IPv6 listener address: ") + std::strerror(errno);
  for (auto [fd, label] : {std::pair{bound.ipv4, "IPv4"}, std::pair{bound.ipv6, "IPv6"}}) {
    // The present flags are read first so that O_NONBLOCK is added to them instead of replacing
    // them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      return std::string("failed to make ") + label + " listener nonblocking: " + std::strerror(errno);
    }
  }
  bound.ipv4_port = *v4;
  bound.ipv6_port = *v6;
  return bound;
}

}  // namespace tidewharf::gui::local_domain_listener
