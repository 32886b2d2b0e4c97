#pragma once

// Where the proxy's listeners come from: the platform interface, its socket
// form for this system (both loopback addresses of one port, bound here),
// the one-shot clean-up that travels with the sockets, and the kinds every
// listener failure is classified into.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/local_domain/records.hpp"

namespace tidewharf::gui::local_domain_listener {

enum class ListenerErrorKind : std::uint8_t {
  Unsupported,
  AddressInUse,
  AccessDeniedOrExcludedPort,
  ServiceUnavailable,
  ServiceOutdated,
  AuthenticationFailed,
  RuntimeFailed
};

std::string_view listener_error_text(ListenerErrorKind kind);

// How a kind shows in the proxy's state.
struct ListenerFailureState {
  core::local_domain::LocalDomainRuntimeDiagnostic diagnostic;
  core::local_domain::LocalDomainRuntimeState runtime;
};
ListenerFailureState listener_failure_state(ListenerErrorKind kind);

// At most one action, run exactly once: when taken and run, or when the
// holder is dropped with it.
class ListenerCleanup {
 public:
  ListenerCleanup() = default;
  explicit ListenerCleanup(std::function<void()> action) : action_(std::move(action)) {}
  ListenerCleanup(ListenerCleanup&& other) noexcept : action_(std::move(other.action_)) { other.action_ = nullptr; }
  ListenerCleanup& operator=(ListenerCleanup&& other) noexcept;
  ListenerCleanup(const ListenerCleanup&) = delete;
  ListenerCleanup& operator=(const ListenerCleanup&) = delete;
  ~ListenerCleanup() { run(); }
  void run();
  bool empty() const { return !action_; }

 private:
  std::function<void()> action_;
};

// Two listening sockets, owned: closed when dropped unless released.
struct AcquiredListeners {
  AcquiredListeners() = default;
  AcquiredListeners(ListenerCleanup c, int v4, int v6) : cleanup(std::move(c)), ipv4(v4), ipv6(v6) {}
  AcquiredListeners(AcquiredListeners&& other) noexcept;
  AcquiredListeners& operator=(AcquiredListeners&&) = delete;
  ~AcquiredListeners();

  ListenerCleanup cleanup;
  int ipv4 = -1;  // bound to 127.0.0.1
  int ipv6 = -1;  // bound to ::1
};

// The sockets ready for the server, with the addresses read back from them.
struct BoundListeners {
  BoundListeners() = default;
  BoundListeners(BoundListeners&& other) noexcept;
  BoundListeners& operator=(BoundListeners&&) = delete;
  ~BoundListeners();

  int ipv4 = -1;
  int ipv6 = -1;
  ListenerCleanup cleanup;
  std::uint16_t ipv4_port = 0;
  std::uint16_t ipv6_port = 0;
  // Hands the sockets to a server, which closes them.
  std::pair<int, int> release();
};

using SetupStateOrError = std::variant<core::local_domain::LocalDomainSetupState, ListenerErrorKind>;
using AcquireResult = std::variant<AcquiredListeners, ListenerErrorKind>;

// Shared, safe to call from any thread.
class ListenerPlatform {
 public:
  virtual ~ListenerPlatform() = default;
  virtual std::uint16_t port() const = 0;
  virtual SetupStateOrError setup_state() const = 0;
  // Blocking: runs on a blocking pool.
  virtual AcquireResult acquire_listeners() const = 0;
  virtual std::optional<ListenerErrorKind> setup_service() const = 0;
  virtual std::optional<ListenerErrorKind> continue_service_setup() const = 0;
  virtual std::optional<ListenerErrorKind> repair_service() const = 0;
  virtual std::optional<ListenerErrorKind> remove_service() const = 0;
  virtual bool has_managed_service() const = 0;
};

// Binds the port on 127.0.0.1 and ::1 itself: no set-up, no managed
// service, the service actions unsupported.
class SocketListenerPlatform : public ListenerPlatform {
 public:
  explicit SocketListenerPlatform(std::uint16_t port) : port_(port) {}
  std::uint16_t port() const override { return port_; }
  SetupStateOrError setup_state() const override;
  AcquireResult acquire_listeners() const override;
  std::optional<ListenerErrorKind> setup_service() const override;
  std::optional<ListenerErrorKind> continue_service_setup() const override;
  std::optional<ListenerErrorKind> repair_service() const override;
  std::optional<ListenerErrorKind> remove_service() const override;
  bool has_managed_service() const override { return false; }

 private:
  std::uint16_t port_;
};

// A listening socket of `family` (AF_INET or AF_INET6, the latter IPv6
// only) on the loopback address and `port`; -1 with errno on failure.
int open_loopback_listener(int family, std::uint16_t port);

// TIDEWHARF_LOCAL_DOMAIN_PORT when it is a number from 1 to 65535, else 80.
std::uint16_t local_domain_port_setting();

// Reads both addresses back and makes both sockets non-blocking; on a
// failure everything is closed, the clean-up runs and the text says why.
std::variant<BoundListeners, std::string> adopt_listeners(AcquiredListeners acquired);

}  // namespace tidewharf::gui::local_domain_listener
