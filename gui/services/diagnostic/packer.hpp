#pragma once

// Packs the staged files of a bundle into one ZIP file: written beside the
// destination under its name plus ".part", flushed to disk, then moved into
// place without ever replacing a file it was not allowed to. A file it may
// replace keeps its permission bits, and a link at the destination stays: the
// bundle replaces the file the link names. Blocking; runs on the pool for
// blocking work.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/services/diagnostic/collector_inputs.hpp"

namespace tidewharf::gui::services::diagnostic {

// Moves `from` to `to` unless something is at `to`; 0 or an errno value
// (EEXIST when `to` exists). Tests put a failing move in its place.
using MoveNoReplace = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Throws BundleError DestinationExists or PackZipFailed.
void pack_bundle(const std::vector<StagedFile>& staged_files, const std::filesystem::path& dest, bool overwrite,
                 const MoveNoReplace& move = move_no_replace);

std::filesystem::path append_path_suffix(const std::filesystem::path& path, const std::string& suffix);
// A missing file counts as removed; throws std::system_error otherwise.
void remove_file_if_exists(const std::filesystem::path& path);

}  // namespace tidewharf::gui::services::diagnostic
