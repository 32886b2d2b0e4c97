/*
 * Fetches the engine's disk usage report and turns it into plain rows. read_disk_usage sends the
 * request and parses the reply, then system_df_result passes each of the four lists through its
 * own row builder. Lists and fields the engine may omit become empty or default values, so readers
 * of the rows need not handle absence. A busy engine is asked again after a pause; other engine
 * errors leave as CoreApiError.
 */
#include "core/system/disk_usage.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <string>

#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::system {

DiskUsageImage disk_usage_image(const EngineDfImage& entry) {
  DiskUsageImage row{.id = entry.id, .repository = "<none>", .tag = "<none>"};
  if (entry.repo_tags && !entry.repo_tags->empty()) {
    const std::string& first = entry.repo_tags->front();
    // The tag follows the last colon, so a registry port stays in the name.
    auto colon = first.rfind(':');
    if (colon == std::string::npos) {
      row.repository = first;
      row.tag.clear();
    } else {
      row.repository = first.substr(0, colon);
      row.tag = first.substr(colon + 1);
    }
  }
  row.size = entry.size;
  row.shared_size = entry.shared_size;
  // What the image doesn't share: a size of 120 with 50 shared leaves 70.
  row.unique_size = entry.size - entry.shared_size;
  row.containers = entry.containers;
  return row;
}

DiskUsageContainer disk_usage_container(const EngineDfContainer& entry) {
  return {.id = entry.id.value_or(""),
          .names = entry.names.value_or(std::vector<std::string>{}),
          .image = entry.image.value_or(""),
          .size_rw = entry.size_rw.value_or(0),
          .size_root_fs = entry.size_root_fs.value_or(0),
          .state = entry.state.value_or("")};
}

DiskUsageVolume disk_usage_volume(const EngineDfVolume& entry) {
  DiskUsageVolume row{.name = entry.name, .driver = entry.driver};
  // The usage data is parsed only when present. Both a missing field and a JSON null leave size
  // and ref_count at the row's defaults.
  if (entry.usage_data && !entry.usage_data->is_null()) {
    const auto usage = json::read_value<EngineVolumeUsage>(*entry.usage_data);
    row.size = usage.size;
    row.ref_count = usage.ref_count;
  }
  return row;
}

DiskUsageBuildCache disk_usage_build_cache(const EngineDfBuildCache& entry) {
  return {.id = entry.id.value_or(""),
          .type = entry.type.value_or(""),
          .size = entry.size.value_or(0),
          .in_use = entry.in_use.value_or(false),
          .shared = entry.shared.value_or(false),
          .created_at = entry.created_at.value_or("")};
}

namespace {

// Keeps the engine's order; a missing list gives an empty vector.
template <class Row, class Entry>
std::vector<Row> rows(const std::optional<std::vector<Entry>>& entries, Row (*build)(const Entry&)) {
  std::vector<Row> out;
  if (!entries) return out;
  out.reserve(entries->size());
  for (const auto& e : *entries) out.push_back(build(e));
  return out;
}

}  // namespace

SystemDfResult system_df_result(const EngineDf& df) {
  return {.images = rows(df.images, &disk_usage_image),
          .containers = rows(df.containers, &disk_usage_container),
          .volumes = rows(df.volumes, &disk_usage_volume),
          .build_cache = rows(df.build_cache, &disk_usage_build_cache)};
}

namespace {

// The engine computes one disk usage at a time and refuses a second asker
// meanwhile; that refusal is only a wait, so it is waited out.
bool disk_usage_busy(const engine::EngineError& e) {
  // Status 500 also covers other failures, so the text must match too. The match depends on the
  // engine's exact wording; with different wording the error would be thrown at once instead of
  // waited out.
  return e.status() == 500 && e.message().find("a disk usage operation is already running") != std::string::npos;
}

}  // namespace

// Makes at most 50 attempts with 49 pauses of 100 ms between them, so about 4.9 seconds of waiting
// plus the requests' own time. The client is held by reference and must outlive the coroutine.
boost::asio::awaitable<SystemDfResult> read_disk_usage(engine::EngineClient& client) {
  constexpr int kBusyAttempts = 50;
  constexpr std::chrono::milliseconds kBusyPause{100};
  for (int attempt = 1;; ++attempt) {
    try {
      // A named request: GCC 12 frees a class temporary of a co_await operand
      // twice (the optimised daemon aborted in its first fleet round).
      engine::EngineRequest request{.method = "GET", .target = "/system/df"};
      // The move consumes the request, which is why each attempt builds a new one.
      auto reply = co_await client.call_json(std::move(request));
      co_return system_df_result(engine::read_reply<EngineDf>(client, reply));
    } catch (const engine::EngineError& e) {
      if (!disk_usage_busy(e) || attempt == kBusyAttempts) throw error::CoreApiError(e);
    }
    // The wait sits after the handler because co_await is not allowed inside a catch block. It
    // suspends the coroutine without blocking its thread.
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, kBusyPause);
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace tidewharf::core::system
