#pragma once

// The collectors of a bundle run and the staging writers they share: each
// writes its files into the run's staging folder and reports what failed as
// manifest errors; only a failure of the staging itself is thrown.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/services/diagnostic/collector_inputs.hpp"
#include "gui/services/diagnostic/types.hpp"
#include "gui/services/event_records.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/streaming/task_stream.hpp"

namespace tidewharf::gui::state {
struct AppState;
}

namespace tidewharf::gui::services::diagnostic {

using ProgressSender = std::shared_ptr<streaming::TaskProgress<BundleProgress>>;

// ---- Staging writers. Throw BundleError Io (Json for an encoding failure).

// Two-space indentation, keys sorted at every level, no trailing newline.
boost::asio::awaitable<void> write_json_file(std::filesystem::path path, nlohmann::json value);
boost::asio::awaitable<StagedFile> stat_staged_file(std::filesystem::path local_path, std::string zip_path);
// The folder's last component; "container" when it has none.
std::string bundle_dir_label(const std::filesystem::path& folder);
// {"attempted_at", "error", "reason" when given}.
boost::asio::awaitable<void> write_error_document(std::filesystem::path path, std::string message,
                                                  std::optional<std::string> reason);

// ---- Inspect document.

struct InspectCollection {
  nlohmann::json inspect;  // as received, never redacted
  std::vector<ManifestError> errors;
  std::optional<std::string> image_ref;
  std::uint32_t redacted_env_key_count = 0;
};

// Writes <folder>/inspect.json. Throws BundleError TargetNotFound for a
// container that is gone, Engine for another inspect failure, or the
// writer's error.
boost::asio::awaitable<InspectCollection> collect_container_inspect(core::engine::EngineClient client,
                                                                    std::string container_id,
                                                                    std::filesystem::path folder,
                                                                    std::optional<nlohmann::json> known_inspect,
                                                                    bool redact);

// ---- Statistics.

struct StatsCollection {
  StagedFile file;
  std::optional<ManifestError> error;
  std::optional<std::string> note;
};

struct StatsInputs {
  std::string container_id;
  std::filesystem::path folder;
  // The sampler's host id of the current connection.
  std::string host_id;
  CollectorContext context;
  std::shared_ptr<shell::AppHandle> app;
  TimeWindow window = TimeWindow::Last15m;
  bool unavailable = false;
};
boost::asio::awaitable<StatsCollection> collect_container_stats(StatsInputs inputs);

// ---- One container.

struct ContainerCollection {
  std::vector<StagedFile> files;
  std::vector<ManifestError> errors;
  std::vector<std::string> notes;
  std::uint32_t redacted_env_key_count = 0;
  std::optional<std::string> image_ref;
};

struct ContainerInputs {
  std::shared_ptr<shell::AppHandle> app;
  CollectorContext context;
  ContainerTarget target;
  std::string stats_host_id;
  ProgressSender progress;
  std::uint32_t position = 0;
  std::uint32_t total = 0;
  bool redact = false;
  TimeWindow window = TimeWindow::Last15m;
};
boost::asio::awaitable<ContainerCollection> collect_container(ContainerInputs inputs);

// ---- Stored events.

struct BundleEventFilter {
  std::vector<std::string> container_ids;
  std::vector<std::string> image_refs;
  std::optional<std::string> compose_project;
  std::optional<std::string> compose_working_dir;
};

bool event_matches_filter(const EventMessage& event, const BundleEventFilter& filter);

// Writes "events.json"; the error is the one failed step, if any. Throws
// the writers' BundleError.
boost::asio::awaitable<std::pair<StagedFile, std::optional<ManifestError>>> collect_events(
    CollectorContext context, std::shared_ptr<shell::AppHandle> app, const state::AppState& state,
    std::string host_id, TimeWindow window, BundleEventFilter filter);

}  // namespace tidewharf::gui::services::diagnostic
