#pragma once

// Moving a whole image archive between the engine and a file.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine/client.hpp"
#include "ipc_types/image_progress.hpp"

namespace tidewharf::core::image {

inline constexpr std::size_t kImageFileChunk = 4096;

// Where the reader of an import file leaves the text of a read error for
// the importing call to find once the engine has answered.
class ImportErrorSlot {
 public:
  void store(std::string text);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

// The chunks of an open image archive file, at most kImageFileChunk bytes
// each, in file order. A read error is logged, its text left in the slot,
// and the chunks end there.
class ImageFileChunks {
 public:
  ImageFileChunks(std::FILE* file, std::shared_ptr<ImportErrorSlot> slot);
  ImageFileChunks(ImageFileChunks&&) noexcept;
  ImageFileChunks& operator=(ImageFileChunks&&) = delete;
  ~ImageFileChunks();

  // The next chunk; none at the end of the file or after a read error.
  std::optional<std::string> next();

 private:
  std::FILE* file_;
  std::shared_ptr<ImportErrorSlot> slot_;
  bool done_ = false;
};

// Saves the image's archive into `save_path` (created or truncated first;
// when that fails no engine request is sent). An engine failure deletes the
// file again; a failed write leaves it as written. Throws CoreApiError.
boost::asio::awaitable<ipc::ImageExportResult> export_image_to_file(engine::EngineClient& client,
                                                                    std::string image, std::string save_path);

// Loads the archive file `source` into the engine. An error message in the
// engine's answer wins over a read error of the file. Throws CoreApiError.
boost::asio::awaitable<void> import_image_from_file(engine::EngineClient& client, std::string source, bool quiet);

}  // namespace tidewharf::core::image
