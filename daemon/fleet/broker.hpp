#pragma once

// The observation broker: every piece of daemon work that observes a host
// (a fleet round's collector, RPC host resolution for background users, the
// samplers) holds its guard for the host while it works. The guard is the
// host's own lock (one observation of a host at a time) and one of a few
// daemon-wide permits (so only that many observations run at once). The
// host lock is always taken first, so a waiter for a busy host holds no
// daemon-wide permit.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_semaphore.hpp"

namespace tidewharf::daemon::fleet {

inline constexpr std::size_t kObservationPermits = 5;

namespace detail {
struct HostLocks {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<core::async::AsyncSemaphore>> locks;
};
}  // namespace detail

// Held for one observation; releases the daemon permit, then the host lock,
// then prunes the host's entry. Movable.
class ObservationGuard {
 public:
  ObservationGuard(std::string host_id, std::shared_ptr<detail::HostLocks> locks,
                   std::optional<core::async::SemaphorePermit> host_permit,
                   std::optional<core::async::SemaphorePermit> daemon_permit);
  ObservationGuard(ObservationGuard&&) noexcept = default;
  ObservationGuard& operator=(ObservationGuard&&) noexcept;
  ~ObservationGuard() { release(); }

  const std::string& host_id() const { return host_id_; }
  bool holds_host_lock() const { return host_permit_ && host_permit_->owns(); }
  bool holds_daemon_permit() const { return daemon_permit_ && daemon_permit_->owns(); }
  void release();
  void adopt_daemon_permit(std::optional<core::async::SemaphorePermit> permit) { daemon_permit_ = std::move(permit); }

 private:
  std::string host_id_;
  std::shared_ptr<detail::HostLocks> locks_;
  std::optional<core::async::SemaphorePermit> host_permit_;
  std::optional<core::async::SemaphorePermit> daemon_permit_;
};

// Cheap to copy: every copy shares the host locks and the permits.
class ObservationBroker {
 public:
  // max(permits, 1) daemon-wide permits.
  explicit ObservationBroker(std::size_t permits = kObservationPermits);

  // The host's lock, made on first use.
  std::shared_ptr<core::async::AsyncSemaphore> broker_host_lock(const std::string& host_id) const;
  // Waits for the host's lock, then for a daemon-wide permit. A closed
  // semaphore is passed without its limit (with a warning).
  boost::asio::awaitable<ObservationGuard> observe_host(std::string host_id) const;
  // Never waits: none when the host is busy or no permit is free, holding
  // nothing afterwards.
  std::optional<ObservationGuard> try_observe_host(std::string host_id) const;

  std::size_t free_permits() const { return permits_->available(); }
  bool has_host_entry(const std::string& host_id) const;
  core::async::AsyncSemaphore& daemon_permits() const { return *permits_; }

 private:
  std::shared_ptr<detail::HostLocks> locks_;
  std::shared_ptr<core::async::AsyncSemaphore> permits_;
};

// The broker's permit wait: an owned permit, none for a closed semaphore.
boost::asio::awaitable<std::optional<core::async::SemaphorePermit>> acquire_observation_permit(
    core::async::AsyncSemaphore& semaphore);

}  // namespace tidewharf::daemon::fleet
