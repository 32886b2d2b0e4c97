/*
 * Filters offered events by kind, namespace and selectors and appends those that pass to a text
 * buffer, which poll hands out and empties. One mutex guards the buffer and the ended flag, so
 * events may be offered on one thread and polled on another.
 */
#include "testing/kube_api/watch.hpp"

#include "testing/kube_api/table.hpp"

namespace tidewharf::testing::kube_api {

void Watch::offer(const std::string& group, const std::string& plural, const std::string& type,
                  const nlohmann::json& object) {
  if (group != resource_.group || plural != resource_.plural) return;
  const auto& meta = object.value("metadata", nlohmann::json::object());
  if (!options_.ns.empty() && meta.value("namespace", "") != options_.ns) return;
  if (!matches_labels(options_.labels, object) || !matches_fields(options_.fields, object)) return;
  if (!options_.table) {
    queue(type, object);
    return;
  }
  // The Table holds just this object and carries the object's own resourceVersion.
  queue(type, render_table(resource_, nlohmann::json::array({object}),
                           meta.value("resourceVersion", ""), options_.include));
}

void Watch::bookmark(std::uint64_t revision) {
  if (!options_.bookmarks) return;
  queue("BOOKMARK", {{"kind", resource_.kind},
                     {"apiVersion", resource_.group_version()},
                     {"metadata", {{"resourceVersion", std::to_string(revision)}}}});
}

void Watch::fail(const nlohmann::json& status) {
  // The event goes in before ended_ is set, as queue drops whatever comes after. queue takes the
  // mutex itself, so it must not be held here.
  queue("ERROR", status);
  std::lock_guard lock(mutex_);
  ended_ = true;
}

void Watch::queue(const std::string& type, const nlohmann::json& object) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  pending_ += nlohmann::json{{"type", type}, {"object", object}}.dump() + "\n";
}

std::string Watch::poll(bool& done) {
  std::lock_guard lock(mutex_);
  // The deadline is looked at only when polled; lines still pending then go out together with
  // done.
  if (options_.deadline && std::chrono::steady_clock::now() >= *options_.deadline) ended_ = true;
  done = ended_;
  return std::exchange(pending_, {});
}

}  // namespace tidewharf::testing::kube_api
