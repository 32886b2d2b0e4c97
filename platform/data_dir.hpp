#pragma once

#include <filesystem>

namespace tidewharf::platform {

// The per-user data folder every program shares: TIDEWHARF_APP_DATA_DIR when
// set and non-empty, else $XDG_DATA_HOME/app.tidewharf, else
// ~/.local/share/app.tidewharf. Only resolves; see ensure_private_dir.
std::filesystem::path resolve_data_dir();

// Creates the folder (and missing parents) and leaves the folder itself
// owner-only (0700), since it holds tokens and credentials. Throws
// std::filesystem::filesystem_error on failure.
void ensure_private_dir(const std::filesystem::path& dir);

}  // namespace tidewharf::platform
