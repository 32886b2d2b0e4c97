#pragma once

// Where the per-user copy of the command-line program goes on this system,
// and how it is put on the user's PATH: the copy lives in the data folder's
// "Tidewharf/bin", and a symbolic link "~/.local/bin/tidewharf" (a folder
// most login shells already have on PATH) points at it. Nothing else of the
// user's is changed: no shell start-up file is edited.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tidewharf::platform {

// "$XDG_DATA_HOME/Tidewharf/bin"; when XDG_DATA_HOME is unset, empty or
// relative, "$HOME/.local/share/Tidewharf/bin"; none without either.
std::optional<std::filesystem::path> cli_install_dir();

// "$HOME/.local/bin/tidewharf"; none when HOME is unset or empty.
std::optional<std::filesystem::path> cli_path_link();

// True when `link` is a symbolic link whose text names `target`.
bool is_link_to(const std::filesystem::path& link, const std::filesystem::path& target);

enum class PathLinkResult { Created, AlreadyOurs, Conflict };

// Makes `link` (and its folder) a symbolic link to `target` when nothing is
// at `link`; keeps a link that already names `target`; leaves anything else
// where it is (Conflict). Throws std::filesystem::filesystem_error.
PathLinkResult link_onto_path(const std::filesystem::path& link, const std::filesystem::path& target);

// True when the PATH text (entries split at ":", every trailing "/" of an
// entry and of the folder removed, letter case kept) holds the folder.
bool path_list_contains(std::string_view path_text, const std::filesystem::path& folder);

// Copies `source` over `target` with the mode 0755 through a temporary file
// beside the target, flushed and renamed into place: a copy that fails
// leaves the old target whole and no temporary behind, and a running
// program at the target keeps its own file. Throws
// std::filesystem::filesystem_error.
void copy_executable_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tidewharf::platform
