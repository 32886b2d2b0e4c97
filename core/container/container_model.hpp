#pragma once

// The engine's container summary as this system passes it on, under the
// engine's names. Read straight from the listing's text: members beyond
// these are skipped without being built, the nested members this system
// only passes on are kept as their text, and members the engine did not
// send are left out when written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/raw_json.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::container {

struct ContainerSummary {
  std::optional<std::string> id;
  std::optional<std::vector<std::string>> names;
  std::optional<std::string> image;
  std::optional<std::string> image_id;
  std::optional<std::string> command;
  std::optional<std::int64_t> created;
  std::optional<json::RawJson> ports;
  std::optional<std::int64_t> size_rw;
  std::optional<std::int64_t> size_root_fs;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<std::string> state;
  std::optional<std::string> status;
  std::optional<json::RawJson> host_config;
  std::optional<json::RawJson> network_settings;
  std::optional<json::RawJson> mounts;
};

}  // namespace tidewharf::core::container

namespace tidewharf::json {

namespace core_container = core::container;

template <>
inline constexpr auto record<core_container::ContainerSummary> = record_def<core_container::ContainerSummary>(
    "ContainerSummary", field("Id", &core_container::ContainerSummary::id).skip_if_empty(),
    field("Names", &core_container::ContainerSummary::names).skip_if_empty(),
    field("Image", &core_container::ContainerSummary::image).skip_if_empty(),
    field("ImageID", &core_container::ContainerSummary::image_id).skip_if_empty(),
    field("Command", &core_container::ContainerSummary::command).skip_if_empty(),
    field("Created", &core_container::ContainerSummary::created).skip_if_empty(),
    field("Ports", &core_container::ContainerSummary::ports).skip_if_empty(),
    field("SizeRw", &core_container::ContainerSummary::size_rw).skip_if_empty(),
    field("SizeRootFs", &core_container::ContainerSummary::size_root_fs).skip_if_empty(),
    field("Labels", &core_container::ContainerSummary::labels).skip_if_empty(),
    field("State", &core_container::ContainerSummary::state).skip_if_empty(),
    field("Status", &core_container::ContainerSummary::status).skip_if_empty(),
    field("HostConfig", &core_container::ContainerSummary::host_config).skip_if_empty(),
    field("NetworkSettings", &core_container::ContainerSummary::network_settings).skip_if_empty(),
    field("Mounts", &core_container::ContainerSummary::mounts).skip_if_empty());

// Compiled once, in container_model.cpp.
#define TIDEWHARF_CORE_CONTAINER_CONTAINER_MODEL_RECORDS(X) \
  X(core_container::ContainerSummary)
TIDEWHARF_CORE_CONTAINER_CONTAINER_MODEL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
