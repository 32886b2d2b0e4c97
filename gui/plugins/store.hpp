#pragma once

// The key-value stores of the front-end: JSON files in the data folder
// ("persist.json" among them), loaded once per process and kept in memory,
// written back whole and atomically.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>

#include "gui/plugins/plugin_call.hpp"
#include "gui/plugins/resources.hpp"

namespace tidewharf::gui::plugins {

// The open stores by file, so a second load of one file shares the first.
class StoreRegistry {
 public:
  std::mutex mutex;
  std::map<std::filesystem::path, ResourceId> by_path;
};

// load, get_store, set, get, has, delete, clear, reset, keys, values,
// entries, length, reload, save.
std::span<const PluginCommandEntry> store_plugin_commands();

// The store file a front-end name stands for: the name taken inside the data
// folder. Throws CommandError Other when the name is empty, absolute, or
// leads out of the folder (through ".." or a link).
std::filesystem::path store_file_path(const std::string& name, const shell::AppHandle& app);

}  // namespace tidewharf::gui::plugins
