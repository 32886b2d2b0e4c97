#include "forward/target_turns.hpp"

#include <utility>

namespace tidewharf::forward {

TargetTurns::Turn::Turn(Turn&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      key_(std::move(other.key_)),
      host_id_(std::exchange(other.host_id_, std::nullopt)),
      lock_(std::move(other.lock_)) {}

TargetTurns::Turn& TargetTurns::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    lock_.release();
    forget();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
    host_id_ = std::exchange(other.host_id_, std::nullopt);
    lock_ = std::move(other.lock_);
  }
  return *this;
}

TargetTurns::Turn::~Turn() {
  lock_.release();
  forget();
}

void TargetTurns::Turn::forget() {
  if (owner_ != nullptr && host_id_) owner_->forget(key_, *host_id_);
  owner_ = nullptr;
  host_id_.reset();
}

TargetTurns::Entry& TargetTurns::entry(const std::string& key, const std::optional<std::string>& host_id) {
  std::lock_guard lock(mutex_);
  Entry& found = turns_[key];
  if (host_id) found.hosts.insert(*host_id);
  return found;
}

void TargetTurns::forget(const std::string& key, const std::string& host_id) {
  std::lock_guard lock(mutex_);
  auto& hosts = turns_[key].hosts;
  if (auto it = hosts.find(host_id); it != hosts.end()) hosts.erase(it);
}

boost::asio::awaitable<TargetTurns::Turn> TargetTurns::take(const std::string& key, std::optional<std::string> host_id) {
  // Noted before the wait, so a retire of the host that comes while this
  // caller waits in line waits for its start too; a caller that gives up
  // waiting takes its note with it.
  Entry& turn = entry(key, host_id);
  Turn held(this, key, std::move(host_id));
  auto locking = turn.mutex.lock();
  held.lock_ = co_await std::move(locking);
  co_return std::move(held);
}

std::vector<std::string> TargetTurns::targets_of_host(const std::string& host_id) {
  std::vector<std::string> keys;
  std::lock_guard lock(mutex_);
  for (const auto& [key, turn] : turns_) {
    if (turn.hosts.contains(host_id)) keys.push_back(key);
  }
  return keys;
}

}  // namespace tidewharf::forward
