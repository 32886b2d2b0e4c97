/*
 * Derives a compose project's status, counts and file locations from the labels and states of its
 * containers, and instantiates the JSON records listed in the header.
 */
#include "core/compose/records.hpp"

#include <algorithm>

namespace tidewharf::json {

// Expands the header's own list, so a record added there needs no edit here.
TIDEWHARF_CORE_COMPOSE_RECORDS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::core::compose {
namespace {

// A container without a label map and one without this label both give nullopt; a label with an
// empty value is still returned.
std::optional<std::string> label_of(const container::ContainerSummary& container, std::string_view name) {
  if (!container.labels) return std::nullopt;
  auto found = container.labels->find(std::string(name));
  if (found == container.labels->end()) return std::nullopt;
  return found->second;
}

// An unknown state matches nothing, so such a container adds to the total but not to the running
// count.
bool in_state(const container::ContainerSummary* container, std::string_view state) {
  return container->state && *container->state == state;
}

}  // namespace

ComposeProjectFiles compose_project_files_from_labels(const container::ContainerSummary& container) {
  return {label_of(container, kWorkingDirLabel), label_of(container, kConfigFilesLabel)};
}

ComposeProjectSummary compose_project_summary_from_group(std::string name,
                                                         const std::vector<const container::ContainerSummary*>& group) {
  ComposeProjectSummary summary{.name = std::move(name)};
  summary.container_count = group.size();
  summary.running_count =
      std::count_if(group.begin(), group.end(), [](const auto* c) { return in_state(c, "running"); });
  // Testing for more than zero first keeps an empty group, where 0 equals 0, from counting as
  // Running; it ends as Stopped. Two running of three give Partial.
  if (summary.running_count > 0) {
    summary.status =
        summary.running_count == summary.container_count ? ComposeStatus::Running : ComposeStatus::Partial;
  } else {
    const bool exited = std::any_of(group.begin(), group.end(), [](const auto* c) { return in_state(c, "exited"); });
    summary.status = exited ? ComposeStatus::Exited : ComposeStatus::Stopped;
  }
  if (!group.empty()) {
    auto files = compose_project_files_from_labels(*group.front());
    summary.config_files = std::move(files.config_files);
    summary.working_dir = std::move(files.working_dir);
  }
  return summary;
}

}  // namespace tidewharf::core::compose
