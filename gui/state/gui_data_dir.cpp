#include "gui/state/gui_data_dir.hpp"

#include <string>

#include "core/error/command_error.hpp"

namespace tidewharf::gui::state {

std::filesystem::path gui_app_data_dir(const shell::AppHandle& app) {
  try {
    return app.app_data_dir();
  } catch (const shell::ShellPathError& e) {
    throw core::error::CommandError::other(std::string("Failed to get app data dir: ") + e.what());
  }
}

}  // namespace tidewharf::gui::state
