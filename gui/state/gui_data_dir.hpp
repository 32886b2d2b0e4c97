#pragma once

#include <filesystem>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::state {

// The shell's data folder. Throws CommandError Other "Failed to get app
// data dir: ..." when the shell cannot name it.
std::filesystem::path gui_app_data_dir(const shell::AppHandle& app);

}  // namespace tidewharf::gui::state
