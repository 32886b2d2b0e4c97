#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/system/engine_df.hpp"
#include "core/system/system_records.hpp"

namespace tidewharf::core::system {

// The rows of the disk-usage answer, one per engine entry.
DiskUsageImage disk_usage_image(const EngineDfImage& entry);
DiskUsageContainer disk_usage_container(const EngineDfContainer& entry);
DiskUsageVolume disk_usage_volume(const EngineDfVolume& entry);
DiskUsageBuildCache disk_usage_build_cache(const EngineDfBuildCache& entry);

// All four row lists of an engine's /system/df answer, in the engine's order;
// a list the engine omits is empty.
SystemDfResult system_df_result(const EngineDf& df);

// GET /system/df. Throws CoreApiError (Docker).
boost::asio::awaitable<SystemDfResult> read_disk_usage(engine::EngineClient& client);

}  // namespace tidewharf::core::system
