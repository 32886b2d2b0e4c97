#pragma once

// Moving a whole image archive between the engine and a file.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "core/engine/client.hpp"
#include "ipc_types/image_progress.hpp"

namespace tidewharf::core::image {

// Saves the image's archive into `save_path`. The archive is written to a
// new file beside it and renamed over it once complete, so a failing
// engine, a failed write or a call given up half way leaves an existing
// file as it was and no partial file behind; with `journal_folder`, the new
// file is written down there first (export_journal.hpp), so that a program
// killed half way has the next start remove it. The new file gets the
// permissions of the file it replaces (of a newly created file when there
// is none); a link at `save_path` is followed. A pipe or a character device
// there is written in place, without holding a thread while it waits for
// its reader (special_file.hpp). When the file cannot be written no engine
// request is sent. Throws CoreApiError (Io with the system's text when the
// file fails, at whichever piece).
boost::asio::awaitable<ipc::ImageExportResult> export_image_to_file(
    engine::EngineClient& client, std::string image, std::string save_path,
    std::optional<std::filesystem::path> journal_folder = std::nullopt);

// Loads the archive file `source` into the engine, streaming the file as
// the request body; a pipe or a character device is read as its writer
// writes and sent chunked, without holding a thread while it waits. A file
// that cannot be opened, or a folder, fails before anything is sent; a read
// error while sending fails the import with the system's error. Throws
// CoreApiError.
boost::asio::awaitable<void> import_image_from_file(engine::EngineClient& client, std::string source, bool quiet);

}  // namespace tidewharf::core::image
