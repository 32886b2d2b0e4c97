#include "core/image/pull_tasks.hpp"

namespace tidewharf::core::image {

std::uint64_t PullTaskRegistry::register_task(const std::string& task_id, streaming::CancelSender sender) {
  streaming::CancelSender replaced;
  std::lock_guard lock(mutex_);
  const std::uint64_t ticket = ++next_ticket_;
  auto [it, inserted] = tasks_.try_emplace(task_id);
  if (!inserted) replaced = std::move(it->second.second);
  it->second = {ticket, std::move(sender)};
  return ticket;
}

streaming::CancelSender PullTaskRegistry::release_task(const std::string& task_id) {
  return release_if(task_id, std::nullopt);
}

streaming::CancelSender PullTaskRegistry::release_task(const std::string& task_id, std::uint64_t ticket) {
  return release_if(task_id, ticket);
}

streaming::CancelSender PullTaskRegistry::release_if(const std::string& task_id, std::optional<std::uint64_t> ticket) {
  std::lock_guard lock(mutex_);
  auto it = tasks_.find(task_id);
  if (it == tasks_.end() || (ticket && it->second.first != *ticket)) return {};
  streaming::CancelSender sender = std::move(it->second.second);
  tasks_.erase(it);
  return sender;
}

void PullTaskRegistry::cancel_task(const std::string& task_id) { release_task(task_id); }

void PullTaskRegistry::complete_task(const std::string& task_id) { release_task(task_id).fire(); }

bool PullTaskRegistry::contains(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  return tasks_.count(task_id) != 0;
}

}  // namespace tidewharf::core::image
