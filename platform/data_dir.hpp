#pragma once

#include <filesystem>
#include <optional>

namespace tidewharf::platform {

// The user's own data folder, the one every program shares unless told
// otherwise: $XDG_DATA_HOME/app.tidewharf, else $HOME/.local/share/
// app.tidewharf. A variable that is empty or not an absolute path is not
// used (a relative one would name a different folder in every working
// directory). None when neither gives a folder: there is no safe fallback,
// since any shared place (a folder in /tmp) could be made first by another
// user. Only resolves; see ensure_private_dir.
std::optional<std::filesystem::path> user_data_dir();

// Creates the folder (and missing parents) and leaves the folder itself
// owner-only (0700), since it holds tokens and credentials. Throws
// std::filesystem::filesystem_error on failure.
void ensure_private_dir(const std::filesystem::path& dir);

}  // namespace tidewharf::platform
