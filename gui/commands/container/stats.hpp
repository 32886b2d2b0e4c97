#pragma once

// Statistics for the front-end: the live statistics stream of one running
// container, the engine's information, the overview counts and one sample
// of every running container with host totals.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/engine/client.hpp"
#include "core/engine/json_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/stream_event.hpp"
#include "core/system/system_records.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"
#include "json/raw_json.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

// One engine statistics sample passed on as the engine wrote it: its
// thirteen members in the engine API's order, each null when the engine
// sent none.
struct EngineStatsDocument {
  std::optional<json::RawJson> read, preread, num_procs, pids_stats, network, networks, memory_stats, blkio_stats,
      cpu_stats, precpu_stats, storage_stats, name, id;
};

// The payload of each data frame of a statistics stream.
struct StatsStreamItem {
  EngineStatsDocument data;
};

struct ContainerOverviewCounts {
  std::uint32_t total = 0;
  std::uint32_t running = 0;
};

struct OverviewStats {
  ContainerOverviewCounts container;
  core::system::ImageStats image;
};

// GET /containers/{id}/stats with stream on: one item per sample; a broken
// or undecodable stream is its last item, a Docker error.
class ContainerStatsSamples {
 public:
  using Result = core::streaming::StreamResult<StatsStreamItem, core::error::CoreApiError>;
  ContainerStatsSamples(core::engine::EngineClient client, std::string container_id);
  boost::asio::awaitable<std::optional<Result>> next();

 private:
  core::engine::EngineClient client_;
  std::string container_id_;
  std::unique_ptr<core::engine::EngineBodyReader> reader_;
  core::engine::JsonStreamSplitter splitter_;
  std::vector<std::string> pending_;
  std::size_t taken_ = 0;
  bool over_ = false;
};

// {"id", "channel"}: starts ("stats", id) for a running container's full
// id; null. Throws CommandError ContainerNotRunning, DockerApiError, or the
// state accessors' errors.
boost::asio::awaitable<nlohmann::json> stats(const state::AppState& state, const nlohmann::json& args,
                                             std::shared_ptr<shell::FrontendChannel> channel);
// The engine's GET /info as it answered.
boost::asio::awaitable<nlohmann::json> docker_info(const state::AppState& state);
// The current engine's images: their number, their total size and how many
// a running container uses.
boost::asio::awaitable<core::system::ImageStats> image_stats_summary(const state::AppState& state);
boost::asio::awaitable<nlohmann::ordered_json> overview_stats(const state::AppState& state);
boost::asio::awaitable<nlohmann::ordered_json> all_containers_stats(const state::AppState& state);

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

namespace gui_stats = gui::commands;

template <>
inline constexpr auto record<gui_stats::EngineStatsDocument> = record_def<gui_stats::EngineStatsDocument>(
    "ContainerStatsResponse", field("read", &gui_stats::EngineStatsDocument::read),
    field("preread", &gui_stats::EngineStatsDocument::preread),
    field("num_procs", &gui_stats::EngineStatsDocument::num_procs),
    field("pids_stats", &gui_stats::EngineStatsDocument::pids_stats),
    field("network", &gui_stats::EngineStatsDocument::network),
    field("networks", &gui_stats::EngineStatsDocument::networks),
    field("memory_stats", &gui_stats::EngineStatsDocument::memory_stats),
    field("blkio_stats", &gui_stats::EngineStatsDocument::blkio_stats),
    field("cpu_stats", &gui_stats::EngineStatsDocument::cpu_stats),
    field("precpu_stats", &gui_stats::EngineStatsDocument::precpu_stats),
    field("storage_stats", &gui_stats::EngineStatsDocument::storage_stats),
    field("name", &gui_stats::EngineStatsDocument::name), field("id", &gui_stats::EngineStatsDocument::id));

template <>
inline constexpr auto record<gui_stats::StatsStreamItem> =
    record_def<gui_stats::StatsStreamItem>("StatsStreamItem", field("data", &gui_stats::StatsStreamItem::data));

template <>
inline constexpr auto record<gui_stats::ContainerOverviewCounts> = record_def<gui_stats::ContainerOverviewCounts>(
    "ContainerOverviewCounts", field("total", &gui_stats::ContainerOverviewCounts::total),
    field("running", &gui_stats::ContainerOverviewCounts::running));

template <>
inline constexpr auto record<gui_stats::OverviewStats> = record_def<gui_stats::OverviewStats>(
    "OverviewStats", field("container", &gui_stats::OverviewStats::container),
    field("image", &gui_stats::OverviewStats::image));

// Compiled once, in stats.cpp.
#define TIDEWHARF_GUI_COMMANDS_STATS_RECORDS(X) \
  X(gui_stats::EngineStatsDocument)             \
  X(gui_stats::StatsStreamItem)                 \
  X(gui_stats::ContainerOverviewCounts)         \
  X(gui_stats::OverviewStats)
TIDEWHARF_GUI_COMMANDS_STATS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
