/*
 * Checks event_matches_filter with a table of events and filters, covering each way to match and
 * the near misses that must fail.
 */
#include <gtest/gtest.h>

#include "gui/services/diagnostic/collector.hpp"

namespace tidewharf::gui::services::diagnostic {
namespace {

// The attribute map is set even when empty, so these events reach the key lookup. The case without
// an actor uses a default EventMessage instead.
EventMessage event(const char* type, std::optional<std::string> id, std::map<std::string, std::string> attributes = {}) {
  EventMessage e;
  e.type = type;
  e.actor = core::engine::EngineEventActor{std::move(id), std::move(attributes)};
  return e;
}

TEST(EventFilter, NarrowsToTheBundlesContainersImagesAndProject) {
  const BundleEventFilter empty;
  // A folder without a project must not narrow anything, so this filter is expected to accept an
  // unrelated container.
  BundleEventFilter dir_only;
  dir_only.compose_working_dir = "/w";
  BundleEventFilter f;
  f.container_ids = {"c1"};
  f.image_refs = {"app:1"};
  f.compose_project = "p";
  // Copied after f is filled, so the two filters differ only in the folder and the paired project
  // cases isolate its effect.
  BundleEventFilter with_dir = f;
  with_dir.compose_working_dir = "/w";
  const std::map<std::string, std::string> project = {{"com.docker.compose.project", "p"}};
  const std::map<std::string, std::string> project_dir = {{"com.docker.compose.project", "p"},
                                                          {"com.docker.compose.project.working_dir", "/w"}};
  struct Case {
    const char* what;
    EventMessage e;
    // Points at the filters above, which outlive the table.
    const BundleEventFilter* filter;
    bool matches;
  };
  // "app:1" as an id matches for an image event but not for a container event, which shows that
  // image references apply to images only.
  const std::vector<Case> cases = {
      {"empty filter", event("container", "zz"), &empty, true},
      {"working folder alone", event("container", "zz"), &dir_only, true},
      {"container id", event("container", "c1"), &f, true},
      {"network naming a container id", event("network", "c1"), &f, true},
      {"image by id", event("image", "app:1"), &f, true},
      {"image by name", event("image", "sha256:abc", {{"name", "app:1"}}), &f, true},
      {"container with an image's id", event("container", "app:1"), &f, false},
      {"project", event("container", "zz", project), &f, true},
      {"project without folder, folder asked", event("container", "zz", project), &with_dir, false},
      {"project with folder", event("container", "zz", project_dir), &with_dir, true},
      {"other project", event("container", "zz", {{"com.docker.compose.project", "q"}}), &f, false},
      {"no actor", EventMessage{}, &f, false},
  };
  // The label is printed on a mismatch, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(event_matches_filter(c.e, *c.filter), c.matches) << c.what;
}

}  // namespace
}  // namespace tidewharf::gui::services::diagnostic
