#pragma once

// The engine volumes that belong to one installed app, for the user to pick
// which of them an uninstall removes. Reads only, takes no app operation
// guard.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct AppManagedVolume {
  std::string name;
  std::optional<std::string> created_at;
  // The listing does not measure volumes: always none.
  std::optional<std::int64_t> size_bytes;
};

// Of the engine's volumes (its list entries, in its order), those named the
// project, "_" and the whole of one of the managed names.
std::vector<AppManagedVolume> managed_volumes_of(const nlohmann::json& engine_volumes, const std::string& project,
                                                 const std::set<std::string>& managed_names);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::apps_volumes_wrappers {

boost::asio::awaitable<std::string> list_app_managed_volumes(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::apps_volumes_wrappers

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::AppManagedVolume> = record_def<gui::commands::AppManagedVolume>(
    "AppManagedVolume", field("name", &gui::commands::AppManagedVolume::name),
    field("createdAt", &gui::commands::AppManagedVolume::created_at),
    field("sizeBytes", &gui::commands::AppManagedVolume::size_bytes));

// Compiled once, in apps_managed_volumes.cpp.
#define TIDEWHARF_GUI_APPS_MANAGED_VOLUME_RECORDS(X) X(gui::commands::AppManagedVolume)
TIDEWHARF_GUI_APPS_MANAGED_VOLUME_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
