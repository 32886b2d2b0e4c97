/*
 * Files shared objects under rising numbers in a map, with one mutex around each access.
 */
#include "gui/plugins/resources.hpp"

namespace tidewharf::gui::plugins {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const ResourceId rid = next_++;
  table_.emplace(rid, std::move(resource));
  return rid;
}

void ResourceTable::close(ResourceId rid) {
  std::lock_guard lock(mutex_);
  // If the table held the last reference, the resource is destroyed here, with the mutex still
  // held.
  if (table_.erase(rid) == 0) throw invalid(rid);
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId rid) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(rid);
  // The copied pointer keeps the resource alive for its caller even if close removes it meanwhile.
  return it == table_.end() ? nullptr : it->second;
}

core::error::CommandError ResourceTable::invalid(ResourceId rid) {
  return core::error::CommandError::other("resource id " + std::to_string(rid) + " is invalid");
}

}  // namespace tidewharf::gui::plugins
