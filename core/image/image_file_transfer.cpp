#include "core/image/image_file_transfer.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/image/engine_progress.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::image {
namespace {

using error::CoreApiError;
using error::IoError;

auto image_log() { return platform::module_logger("tidewharf_core::image"); }

CoreApiError io_failure(int err) { return IoError::from(std::error_code(err, std::generic_category())); }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void write_all(std::FILE* file, std::string_view chunk) {
  while (!chunk.empty()) {
    const std::size_t wrote = std::fwrite(chunk.data(), 1, chunk.size(), file);
    if (wrote == 0) throw io_failure(errno ? errno : EIO);
    chunk.remove_prefix(wrote);
  }
}

}  // namespace

void ImportErrorSlot::store(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::optional<std::string> ImportErrorSlot::take() {
  std::lock_guard lock(mutex_);
  auto out = std::move(text_);
  text_.reset();
  return out;
}

ImageFileChunks::ImageFileChunks(std::FILE* file, std::shared_ptr<ImportErrorSlot> slot)
    : file_(file), slot_(std::move(slot)) {}

ImageFileChunks::ImageFileChunks(ImageFileChunks&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), slot_(std::move(other.slot_)), done_(other.done_) {}

ImageFileChunks::~ImageFileChunks() {
  if (file_) std::fclose(file_);
}

std::optional<std::string> ImageFileChunks::next() {
  if (done_ || !file_) return std::nullopt;
  std::string chunk(kImageFileChunk, '\0');
  errno = 0;
  const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file_);
  if (got == 0) {
    done_ = true;
    if (std::ferror(file_)) {
      const std::string text = std::error_code(errno ? errno : EIO, std::generic_category()).message();
      image_log()->error("Error reading image file: {}", text);
      slot_->store(text);
    }
    return std::nullopt;
  }
  chunk.resize(got);
  return chunk;
}

boost::asio::awaitable<ipc::ImageExportResult> export_image_to_file(engine::EngineClient& client,
                                                                    std::string image, std::string save_path) {
  // Before the engine is asked: a bad name sends nothing and creates nothing.
  engine::EngineRequest request{.method = "GET", .target = engine::named_target("/images", image).literal("/get").str()};
  File file(std::fopen(save_path.c_str(), "wb"));
  if (!file) throw io_failure(errno);

  bool engine_failed = false;
  std::optional<CoreApiError> failure;
  try {
    auto reader = co_await client.open_stream(std::move(request));
    for (;;) {
      auto chunk = co_await reader.next();
      if (!chunk) break;
      write_all(file.get(), *chunk);
    }
  } catch (const engine::EngineError& e) {
    engine_failed = true;
    failure = CoreApiError(e);
  } catch (const CoreApiError& e) {
    failure = e;
  }
  if (failure) {
    file.reset();
    if (engine_failed) {
      std::error_code ignored;
      std::filesystem::remove(save_path, ignored);
    }
    throw *failure;
  }
  if (std::fflush(file.get()) != 0) throw io_failure(errno);
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) throw io_failure(errno);

  image_log()->info("Image exported to: {}", save_path);
  co_return ipc::ImageExportResult{.success = true,
                                   .message = "Image exported successfully to " + save_path,
                                   .file_path = save_path};
}

boost::asio::awaitable<void> import_image_from_file(engine::EngineClient& client, std::string source, bool quiet) {
  std::FILE* opened = std::fopen(source.c_str(), "rb");
  if (!opened) throw io_failure(errno);
  auto slot = std::make_shared<ImportErrorSlot>();
  ImageFileChunks chunks(opened, slot);

  // The engine client sends a request body whole, so the chunks are
  // gathered first.
  std::string body;
  while (auto chunk = chunks.next()) body += *chunk;

  engine::Target target("/images/load");
  target.flag("quiet", quiet);
  EngineProgressEvents answer(client, engine::EngineRequest{.method = "POST",
                                                            .target = target.str(),
                                                            .body = std::move(body),
                                                            .content_type = "application/x-tar"});
  while (auto record = co_await answer.next()) {
    if (record->error) throw CoreApiError(engine::EngineError::api(200, *record->error));
  }
  if (auto read_error = slot->take()) throw CoreApiError(IoError{std::make_error_code(std::errc::io_error), *read_error});
}

}  // namespace tidewharf::core::image
