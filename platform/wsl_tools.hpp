#pragma once

// Where the managed engine's tools (wsl, sc) are taken from here: the folder
// TIDEWHARF_WSL_TOOLS_DIR names. They are never looked for on PATH, where an
// unrelated program of the same name may be installed.

#include <filesystem>
#include <optional>

namespace tidewharf::platform {

// None when the variable is unset or empty.
std::optional<std::filesystem::path> wsl_tools_dir();

}  // namespace tidewharf::platform
