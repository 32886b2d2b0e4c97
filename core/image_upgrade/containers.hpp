#pragma once

// The containers of a watched image, from the engine's container list, and
// the briefs a check records for them. Pure; the input order is kept.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/image_upgrade/watch_records.hpp"

namespace tidewharf::core::image_upgrade {

struct ImageContainerRow {
  std::string id;
  std::string name;
  std::string image_id;
  std::map<std::string, std::string> labels;
};

// A container of the watched image with its image's repository digests.
struct WatchedContainer {
  std::string id;
  std::string name;
  std::map<std::string, std::string> labels;
  std::vector<std::string> repo_digests;
};

// The summaries whose Image is the watched reference exactly (no default
// tag or registry is added), without those lacking an Id or ImageID.
std::vector<ImageContainerRow> image_container_rows(const nlohmann::json& summaries, std::string_view image_ref);
std::optional<ImageContainerRow> container_row_from_summary(const nlohmann::json& summary);

// The local digest is the first repository digest ending with the remote
// digest, else the first one, else none.
ContainerBrief brief_from_container(const WatchedContainer& container, const std::optional<std::string>& remote_digest);
std::vector<ContainerBrief> container_briefs(const std::vector<WatchedContainer>& containers,
                                             const std::optional<std::string>& remote_digest);

}  // namespace tidewharf::core::image_upgrade
