#include "core/image_upgrade/containers.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

std::optional<std::string> summary_text(const nlohmann::json& summary, const char* key) {
  const auto it = summary.find(key);
  if (it == summary.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<ImageContainerRow> container_row_from_summary(const nlohmann::json& summary) {
  auto id = summary_text(summary, "Id");
  auto image_id = summary_text(summary, "ImageID");
  if (!id || !image_id) return std::nullopt;
  ImageContainerRow row{.id = *id, .name = *id, .image_id = std::move(*image_id), .labels = {}};
  if (const auto names = summary.find("Names"); names != summary.end() && names->is_array() && !names->empty() &&
                                                names->front().is_string()) {
    const auto& first = names->front().get_ref<const std::string&>();
    row.name = first.substr(std::min(first.find_first_not_of('/'), first.size()));
  }
  if (const auto labels = summary.find("Labels"); labels != summary.end() && labels->is_object()) {
    for (const auto& [key, value] : labels->items()) {
      if (value.is_string()) row.labels.emplace(key, value.get<std::string>());
    }
  }
  return row;
}

std::vector<ImageContainerRow> image_container_rows(const nlohmann::json& summaries, std::string_view image_ref) {
  std::vector<ImageContainerRow> rows;
  if (!summaries.is_array()) return rows;
  for (const auto& summary : summaries) {
    if (summary_text(summary, "Image") != std::optional<std::string>(std::string(image_ref))) continue;
    if (auto row = container_row_from_summary(summary)) rows.push_back(std::move(*row));
  }
  return rows;
}

ContainerBrief brief_from_container(const WatchedContainer& container, const std::optional<std::string>& remote_digest) {
  ContainerBrief brief{container.id, container.name, std::nullopt};
  if (remote_digest) {
    for (const auto& digest : container.repo_digests) {
      if (digest.ends_with(*remote_digest)) {
        brief.local_digest = digest;
        return brief;
      }
    }
  }
  if (!container.repo_digests.empty()) brief.local_digest = container.repo_digests.front();
  return brief;
}

std::vector<ContainerBrief> container_briefs(const std::vector<WatchedContainer>& containers,
                                             const std::optional<std::string>& remote_digest) {
  std::vector<ContainerBrief> briefs;
  briefs.reserve(containers.size());
  for (const auto& c : containers) briefs.push_back(brief_from_container(c, remote_digest));
  return briefs;
}

}  // namespace tidewharf::core::image_upgrade
