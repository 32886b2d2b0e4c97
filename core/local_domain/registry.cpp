/*
 * Keeps the records in a hash map behind a shared mutex. replace_all builds a new map first and
 * swaps it in under the exclusive lock, while the queries take the shared one, so a query sees the
 * old set or the new one and not a mixture.
 */
#include "core/local_domain/registry.hpp"

#include <random>
#include <utility>

namespace tidewharf::core::local_domain {

SeededNameHash::SeededNameHash() {
  std::random_device device;
  seed_ = (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

std::size_t SeededNameHash::operator()(const std::string& key) const {
  // FNV-1a started from the seed, then mixed so short keys spread.
  std::uint64_t h = seed_ ^ 0xcbf29ce484222325ULL;
  // Unsigned, so that bytes above 127 are not sign-extended into the high bits.
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

boost::asio::awaitable<void> LocalDomainRegistry::replace_all(std::vector<LocalDomain> records) {
  Map fresh;
  for (LocalDomain& record : records) {
    // Copied, because the record keeps its own name when it is moved in.
    std::string key = record.domain;
    fresh.insert_or_assign(std::move(key), std::move(record));
  }
  {
    async::LockGuard guard = co_await mutex_.lock();
    map_.swap(fresh);
  }
  // The old map is freed here, outside the lock.
}

boost::asio::awaitable<std::optional<LocalDomain>> LocalDomainRegistry::lookup(std::string host) {
  async::LockGuard guard = co_await mutex_.lock_shared();
  auto it = map_.find(host);
  if (it == map_.end()) co_return std::nullopt;
  // Returns a copy, which stays valid after a later swap.
  co_return it->second;
}

boost::asio::awaitable<bool> LocalDomainRegistry::has_records() {
  async::LockGuard guard = co_await mutex_.lock_shared();
  co_return !map_.empty();
}

boost::asio::awaitable<bool> LocalDomainRegistry::has_ready_records() {
  async::LockGuard guard = co_await mutex_.lock_shared();
  for (const auto& entry : map_) {
    if (std::holds_alternative<Ready>(entry.second.target)) co_return true;
  }
  co_return false;
}

}  // namespace tidewharf::core::local_domain
