#pragma once

// The in-memory copy of every Local Domain record, keyed by full name, that
// the proxy reads on each request. It is only ever replaced whole, from the
// table, and its lock is held only to copy, count or swap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"
#include "core/local_domain/records.hpp"

namespace tidewharf::core::local_domain {

// Hashes names from a seed drawn per map, so the layout of one map says
// nothing about another's.
class SeededNameHash {
 public:
  SeededNameHash();
  std::size_t operator()(const std::string& key) const;

 private:
  std::uint64_t seed_;
};

// Shared by std::shared_ptr; every holder sees the same registry.
class LocalDomainRegistry {
 public:
  // A later record of the same name replaces an earlier one.
  boost::asio::awaitable<void> replace_all(std::vector<LocalDomain> records);
  // Byte-for-byte: no case folding, no port or trailing dot removed.
  boost::asio::awaitable<std::optional<LocalDomain>> lookup(std::string host);
  boost::asio::awaitable<bool> has_records();
  boost::asio::awaitable<bool> has_ready_records();

 private:
  using Map = std::unordered_map<std::string, LocalDomain, SeededNameHash>;
  async::AsyncSharedMutex mutex_;
  Map map_;
};

}  // namespace tidewharf::core::local_domain
