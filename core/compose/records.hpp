#pragma once

// What the compose operations answer: the listed projects with their
// status, the result of a deployment, and the compose labels they are read
// from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/container_model.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::compose {

// The labels compose puts on every container it creates.
inline constexpr std::string_view kProjectLabel = "com.docker.compose.project";
inline constexpr std::string_view kWorkingDirLabel = "com.docker.compose.project.working_dir";
inline constexpr std::string_view kConfigFilesLabel = "com.docker.compose.project.config_files";

enum class ComposeStatus { Running, Partial, Stopped, Exited };

struct ComposeProjectSummary {
  std::string name;
  ComposeStatus status = ComposeStatus::Stopped;
  std::optional<std::string> config_files;
  std::optional<std::string> working_dir;
  std::uint64_t container_count = 0;
  std::uint64_t running_count = 0;
  friend bool operator==(const ComposeProjectSummary&, const ComposeProjectSummary&) = default;
};

struct ComposeDeployResult {
  std::string output;
  std::optional<std::string> warning;
  friend bool operator==(const ComposeDeployResult&, const ComposeDeployResult&) = default;
};

// Where a project lives according to one container's labels.
struct ComposeProjectFiles {
  std::optional<std::string> working_dir;
  std::optional<std::string> config_files;
  friend bool operator==(const ComposeProjectFiles&, const ComposeProjectFiles&) = default;
};

ComposeProjectFiles compose_project_files_from_labels(const container::ContainerSummary& container);

// One project from its containers in the engine's order: the counts, the
// status ("running" when all run, "partial" when some do; else "exited"
// when one has exited, "stopped" otherwise; states compared exactly), and
// the files of the first container's labels only.
ComposeProjectSummary compose_project_summary_from_group(std::string name,
                                                         const std::vector<const container::ContainerSummary*>& group);

}  // namespace tidewharf::core::compose

namespace tidewharf::json {

namespace core_compose = core::compose;

template <>
inline constexpr auto enumeration<core_compose::ComposeStatus> =
    enum_values<core_compose::ComposeStatus>("ComposeStatus", "running", "partial", "stopped", "exited");

template <>
inline constexpr auto record<core_compose::ComposeProjectSummary> = record_def<core_compose::ComposeProjectSummary>(
    "ComposeProjectSummary", field("name", &core_compose::ComposeProjectSummary::name),
    field("status", &core_compose::ComposeProjectSummary::status),
    field("configFiles", &core_compose::ComposeProjectSummary::config_files),
    field("workingDir", &core_compose::ComposeProjectSummary::working_dir),
    field("containerCount", &core_compose::ComposeProjectSummary::container_count),
    field("runningCount", &core_compose::ComposeProjectSummary::running_count));

template <>
inline constexpr auto record<core_compose::ComposeDeployResult> = record_def<core_compose::ComposeDeployResult>(
    "ComposeDeployResult", field("output", &core_compose::ComposeDeployResult::output),
    field("warning", &core_compose::ComposeDeployResult::warning));

// Compiled once, in records.cpp.
#define TIDEWHARF_CORE_COMPOSE_RECORDS_RECORDS(X) \
  X(core_compose::ComposeProjectSummary) \
  X(core_compose::ComposeDeployResult)
TIDEWHARF_CORE_COMPOSE_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
