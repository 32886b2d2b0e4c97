/*
 * Limits observations by handing out a guard that joins a host's lock, looked up in a shared map,
 * with a daemon-wide permit. One way in waits for both; the other gives up at once and undoes what
 * it took. Releasing the guard returns both and then prunes the map, so idle hosts don't pile up
 * in it.
 */
#include "daemon/fleet/broker.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "platform/logging.hpp"

namespace tidewharf::daemon::fleet {
namespace {

using core::async::AsyncSemaphore;
using core::async::SemaphorePermit;

void warn_closed(const char* error) {
  platform::module_logger("tidewharf_daemon::fleet::broker")
      ->warn("observation broker semaphore closed; proceeding unbounded; message=observation broker error={}", error);
}

// A host's entry goes once nobody holds or waits for its lock.
void prune_host(detail::HostLocks& locks, const std::string& host_id) {
  std::lock_guard lock(locks.mutex);
  auto it = locks.locks.find(host_id);
  if (it == locks.locks.end()) return;
  // A count of 1 means only the map refers to the lock. It is read under the mutex that
  // broker_host_lock copies under, so no new user slips in before the erase.
  if (it->second.use_count() == 1 && it->second->available() == 1) locks.locks.erase(it);
}

// Busy, or the permit (none for a closed semaphore).
std::optional<std::optional<SemaphorePermit>> try_acquire_observation_permit(AsyncSemaphore& semaphore) {
  auto result = semaphore.try_acquire();
  if (std::holds_alternative<AsyncSemaphore::Busy>(result)) return std::nullopt;
  if (std::holds_alternative<AsyncSemaphore::Closed>(result)) {
    warn_closed("closed");
    // The outer value is set with nothing inside: a plain nullopt here would read as busy.
    return std::optional<SemaphorePermit>{};
  }
  return std::optional<SemaphorePermit>(std::move(std::get<SemaphorePermit>(result)));
}

}  // namespace

boost::asio::awaitable<std::optional<SemaphorePermit>> acquire_observation_permit(AsyncSemaphore& semaphore) {
  std::optional<SemaphorePermit> permit = co_await semaphore.acquire();
  if (!permit) warn_closed("semaphore closed");
  co_return permit;
}

ObservationGuard::ObservationGuard(std::string host_id, std::shared_ptr<detail::HostLocks> locks,
                                   std::optional<SemaphorePermit> host_permit,
                                   std::optional<SemaphorePermit> daemon_permit)
    : host_id_(std::move(host_id)),
      locks_(std::move(locks)),
      host_permit_(std::move(host_permit)),
      daemon_permit_(std::move(daemon_permit)) {}

ObservationGuard& ObservationGuard::operator=(ObservationGuard&& other) noexcept {
  if (this != &other) {
    release();
    host_id_ = std::move(other.host_id_);
    locks_ = std::move(other.locks_);
    host_permit_ = std::move(other.host_permit_);
    daemon_permit_ = std::move(other.daemon_permit_);
  }
  return *this;
}

void ObservationGuard::release() {
  // A moved-from guard has a null locks_, so its destructor stops here, as does a second release.
  if (!locks_) return;
  daemon_permit_.reset();
  // The host permit goes back before the prune, which keeps an entry whose lock has none free.
  host_permit_.reset();
  auto locks = std::move(locks_);
  locks_.reset();
  prune_host(*locks, host_id_);
}

ObservationBroker::ObservationBroker(std::size_t permits)
    : locks_(std::make_shared<detail::HostLocks>()), permits_(AsyncSemaphore::create(std::max<std::size_t>(permits, 1))) {}

std::shared_ptr<AsyncSemaphore> ObservationBroker::broker_host_lock(const std::string& host_id) const {
  std::lock_guard lock(locks_->mutex);
  auto& entry = locks_->locks[host_id];
  if (!entry) entry = AsyncSemaphore::create(1);
  // The returned copy raises the count to 2, so a prune before the caller's acquire leaves the
  // entry, and later callers share the same lock.
  return entry;
}

bool ObservationBroker::has_host_entry(const std::string& host_id) const {
  std::lock_guard lock(locks_->mutex);
  return locks_->locks.contains(host_id);
}

boost::asio::awaitable<ObservationGuard> ObservationBroker::observe_host(std::string host_id) const {
  std::optional<SemaphorePermit> host_permit;
  {
    // Scoped so this reference is gone before the guard can prune; held longer, it would keep the
    // entry in the map.
    auto host_lock = broker_host_lock(host_id);
    host_permit = co_await acquire_observation_permit(*host_lock);
  }
  // The guard exists while the daemon permit is awaited, so an abandoned
  // wait still frees the host lock and prunes the entry.
  ObservationGuard guard(std::move(host_id), locks_, std::move(host_permit), std::nullopt);
  guard.adopt_daemon_permit(co_await acquire_observation_permit(*permits_));
  co_return guard;
}

std::optional<ObservationGuard> ObservationBroker::try_observe_host(std::string host_id) const {
  std::optional<std::optional<SemaphorePermit>> host_permit;
  {
    auto host_lock = broker_host_lock(host_id);
    host_permit = try_acquire_observation_permit(*host_lock);
  }
  if (!host_permit) {
    // The holder may have released while host_lock was still referenced here, its own prune then
    // leaving the entry for this one to remove.
    prune_host(*locks_, host_id);
    return std::nullopt;
  }
  auto daemon_permit = try_acquire_observation_permit(*permits_);
  if (!daemon_permit) {
    host_permit->reset();
    prune_host(*locks_, host_id);
    return std::nullopt;
  }
  return ObservationGuard(std::move(host_id), locks_, std::move(*host_permit), std::move(*daemon_permit));
}

}  // namespace tidewharf::daemon::fleet
