#include "core/image/image_file_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/blocking.hpp"
#include "core/async/output_file.hpp"
#include "core/async/special_file.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/image/engine_progress.hpp"
#include "core/image/export_journal.hpp"
#include "core/image/file_errors.hpp"
#include "core/image/image_log.hpp"

namespace tidewharf::core::image {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using error::CoreApiError;
using error::IoError;

CoreApiError io_failure(int err) { return IoError::from(std::error_code(err, std::generic_category())); }

// How much of an export is gathered before one write.
constexpr std::size_t kExportWriteBatch = 2 * 1024 * 1024;
// The most an import body's piece holds.
constexpr std::size_t kImportPiece = 4096;

// Writes one gathered batch wherever the archive goes.
using BatchWriter = std::function<asio::awaitable<void>(const std::string&)>;

// Reads into `batch` until it holds a batch's worth or the body ends;
// whether more may follow.
asio::awaitable<bool> gather_export_batch(engine::EngineBodyReader& reader, std::string& batch) {
  while (batch.size() < kExportWriteBatch) {
    auto chunk = co_await reader.next();
    if (!chunk.has_value()) co_return false;
    batch += *chunk;
  }
  co_return true;
}

// Writes `writing` while the next batch is gathered into `reading`; whether
// more may follow. When one side fails the other is stopped, and the
// failure thrown is the one that came first (a full disk, not the read it
// cut short).
asio::awaitable<bool> write_while_gathering(const BatchWriter& write, const std::string& writing,
                                            engine::EngineBodyReader& reader, std::string& reading) {
  const auto executor = co_await asio::this_coro::executor;
  auto both = asio::experimental::make_parallel_group(
      asio::co_spawn(executor, write(writing), asio::deferred),
      asio::co_spawn(executor, gather_export_batch(reader, reading), asio::deferred));
  auto [order, write_failure, gather_failure, more] =
      co_await both.async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
  for (const std::size_t side : order) {
    if (side == 0 && write_failure) std::rethrow_exception(write_failure);
    if (side == 1 && gather_failure) std::rethrow_exception(gather_failure);
  }
  co_return more;
}

// Streams the engine's archive through `write`, each batch written while
// the next one is read. The engine is asked only now: the file is open.
asio::awaitable<void> stream_export(engine::EngineClient& client, engine::EngineRequest request,
                                    const BatchWriter& write) {
  try {
    auto reader = co_await client.open_stream(std::move(request));
    std::string writing;
    std::string reading;
    // Room for a batch and the piece that completes it, so neither buffer
    // grows by doubling.
    writing.reserve(kExportWriteBatch + 256 * 1024);
    reading.reserve(kExportWriteBatch + 256 * 1024);
    bool more = co_await gather_export_batch(reader, reading);
    while (!reading.empty()) {
      writing.swap(reading);
      reading.clear();
      if (!more) {
        co_await write(writing);
        break;
      }
      more = co_await write_while_gathering(write, writing, reader, reading);
    }
  } catch (const engine::EngineError& e) {
    throw CoreApiError(e);
  }
}

// The archive goes where the output file puts it, as it comes: in place
// into a pipe or a device (nothing is asked of the engine before a reader
// has opened it), or to a temporary beside the target, written down in the
// journal (when the program keeps one) before it is made, and renamed over
// the target once complete. Every way out but the commit leaves the target
// as it was, a call given up while it waits included.
asio::awaitable<void> export_into_file(engine::EngineClient& client, engine::EngineRequest request,
                                       const std::string& save_path, const std::optional<fs::path>& journal_folder) {
  // Gone after the file: the record outlives the file it names.
  std::optional<ExportJournalEntry> journal;
  if (journal_folder) journal.emplace(*journal_folder);
  async::OutputFile::Options options;
  if (journal) {
    options.before_create = [&journal](const fs::path& partial) { journal->note_partial_file(partial); };
    options.created = [&journal](int fd) { journal->note_identity(fd); };
  }
  fs::path target(save_path);
  auto opening = reporting_io_errors_async(async::OutputFile::open(std::move(target), std::move(options)));
  async::OutputFile file = co_await std::move(opening);
  BatchWriter write = [&file](const std::string& batch) -> asio::awaitable<void> {
    auto writing = reporting_io_errors_async(file.write(batch));
    co_await std::move(writing);
  };
  co_await stream_export(client, std::move(request), write);
  auto committing = reporting_io_errors_async(file.commit());
  co_await std::move(committing);
}

// Where an import's body comes from.
enum class ImportSource {
  File,    // sent with its length, read by the engine client
  Stream,  // a pipe or a character device: read as it comes, sent chunked
  Device,  // a block device: its length is not its size, read piece by piece
};

ImportSource import_source_kind(const std::string& source) {
  // Looked at without opening it: the open of a pipe waits for its writer.
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) throw io_failure(errno);
  if (S_ISDIR(st.st_mode)) throw io_failure(EISDIR);
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return ImportSource::Stream;
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw io_failure(errno);
  ::close(fd);
  return S_ISBLK(st.st_mode) ? ImportSource::Device : ImportSource::File;
}

// A coroutine function, not a capturing lambda: the frame holds the file.
asio::awaitable<std::optional<std::string>> next_stream_piece(std::shared_ptr<async::SpecialFile> file) {
  std::string piece(kImportPiece, '\0');
  const std::size_t got = co_await file->read_some(piece.data(), piece.size());
  if (got == 0) co_return std::nullopt;
  piece.resize(got);
  co_return piece;
}

// An open block device, read on the blocking pool.
struct DeviceSource {
  explicit DeviceSource(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category());
  }
  ~DeviceSource() { ::close(fd); }
  DeviceSource(const DeviceSource&) = delete;
  DeviceSource& operator=(const DeviceSource&) = delete;
  int fd;
};

asio::awaitable<std::optional<std::string>> next_device_piece(std::shared_ptr<DeviceSource> device) {
  auto read = [device] {
    std::string piece(kImportPiece, '\0');
    ssize_t got = 0;
    do {
      got = ::read(device->fd, piece.data(), piece.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category());
    piece.resize(static_cast<std::size_t>(got));
    return piece;
  };
  std::string piece = co_await async::run_blocking(std::move(read));
  if (piece.empty()) co_return std::nullopt;
  co_return piece;
}

}  // namespace

asio::awaitable<ipc::ImageExportResult> export_image_to_file(engine::EngineClient& client, std::string image,
                                                             std::string save_path,
                                                             std::optional<std::filesystem::path> journal_folder) {
  // Before the engine is asked: a bad name sends nothing and creates nothing.
  engine::EngineRequest request{.method = "GET", .target = engine::named_target("/images", image).literal("/get").str()};
  co_await export_into_file(client, std::move(request), save_path, journal_folder);

  image_log()->info("Image exported to: {}", save_path);
  co_return ipc::ImageExportResult{.success = true,
                                   .message = "Image exported successfully to " + save_path,
                                   .file_path = save_path};
}

asio::awaitable<void> import_image_from_file(engine::EngineClient& client, std::string source, bool quiet) {
  auto look = [&source] { return import_source_kind(source); };
  const ImportSource kind = co_await async::run_blocking(std::move(look));

  engine::Target target("/images/load");
  target.flag("quiet", quiet);
  engine::EngineRequest request{.method = "POST", .target = target.str(), .content_type = "application/x-tar"};
  if (kind == ImportSource::File) {
    request.body_file = fs::path(source);
  } else if (kind == ImportSource::Stream) {
    std::shared_ptr<async::SpecialFile> file;
    try {
      file = std::make_shared<async::SpecialFile>(co_await async::SpecialFile::open_for_reading(source));
    } catch (const fs::filesystem_error& e) {
      throw CoreApiError(IoError::from(e.code()));
    }
    request.body_pieces = [file] { return next_stream_piece(file); };
  } else {
    auto open = [&source] {
      try {
        return std::make_shared<DeviceSource>(source);
      } catch (const std::system_error& e) {
        throw CoreApiError(IoError::from(e.code()));
      }
    };
    std::shared_ptr<DeviceSource> device = co_await async::run_blocking(std::move(open));
    request.body_pieces = [device] { return next_device_piece(device); };
  }
  EngineProgressEvents answer(client, std::move(request));
  while (auto record = co_await answer.next()) {
    if (record->error) throw CoreApiError(engine::EngineError::stream(*record->error));
  }
}

}  // namespace tidewharf::core::image
