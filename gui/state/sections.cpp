#include "gui/state/sections.hpp"

namespace tidewharf::gui::state {

WslRuntimeSettings new_wsl_runtime_settings(std::filesystem::path rootfs_archive, std::filesystem::path data_dir,
                                            int owner) {
  return {std::move(rootfs_archive), std::move(data_dir), std::make_shared<WslRuntimeObserver>(), owner};
}

WslRuntime new_wsl_runtime(std::filesystem::path rootfs_archive, std::filesystem::path data_dir) {
  return {std::make_shared<WslRuntimeSettings>(new_wsl_runtime_settings(std::move(rootfs_archive), std::move(data_dir), 0))};
}

}  // namespace tidewharf::gui::state
