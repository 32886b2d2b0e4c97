#include "core/image/image_file_transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/async/blocking.hpp"
#include "core/image/engine_progress.hpp"
#include "core/image/file_errors.hpp"
#include "core/image/image_log.hpp"
#include "platform/file_replacement.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::IoError;

CoreApiError io_failure(int err) { return IoError::from(std::error_code(err, std::generic_category())); }

// How much of an export is gathered before one write.
constexpr std::size_t kExportWriteBatch = 2 * 1024 * 1024;

// Reads into `batch` until it holds a batch's worth or the body ends;
// whether more may follow.
boost::asio::awaitable<bool> gather_export_batch(engine::EngineBodyReader& reader, std::string& batch) {
  while (batch.size() < kExportWriteBatch) {
    auto chunk = co_await reader.next();
    if (!chunk.has_value()) co_return false;
    batch += *chunk;
  }
  co_return true;
}

}  // namespace

boost::asio::awaitable<ipc::ImageExportResult> export_image_to_file(engine::EngineClient& client,
                                                                    std::string image, std::string save_path) {
  // Before the engine is asked: a bad name sends nothing and creates nothing.
  engine::EngineRequest request{.method = "GET", .target = engine::named_target("/images", image).literal("/get").str()};
  // Fails as opening the path for writing would have (a folder, a file we
  // may not write, a missing folder), before the engine is asked.
  auto create = [&save_path] { return reporting_io_errors([&] { return platform::FileReplacement::open(save_path); }); };
  // Every way out but the commit below removes the new file again, a call
  // given up while it waits included.
  platform::FileReplacement file = co_await async::run_blocking(std::move(create));

  try {
    auto reader = co_await client.open_stream(std::move(request));
    // The engine's pieces are small: they are gathered to a few MiB, and
    // each batch is written on the blocking pool while the next is read.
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
      auto write = async::run_blocking([&file, &writing] {
        reporting_io_errors([&] { file.write_all(writing); });
        return true;
      });
      if (!more) {
        co_await std::move(write);
        break;
      }
      using namespace boost::asio::experimental::awaitable_operators;
      auto gather = gather_export_batch(reader, reading);
      auto both = std::move(write) && std::move(gather);
      auto [written, rest] = co_await std::move(both);
      (void)written;
      more = rest;
    }
  } catch (const engine::EngineError& e) {
    throw CoreApiError(e);
  }
  auto commit = [&file] {
    reporting_io_errors([&] { file.commit(); });
    return true;
  };
  co_await async::run_blocking(std::move(commit));

  image_log()->info("Image exported to: {}", save_path);
  co_return ipc::ImageExportResult{.success = true,
                                   .message = "Image exported successfully to " + save_path,
                                   .file_path = save_path};
}

boost::asio::awaitable<void> import_image_from_file(engine::EngineClient& client, std::string source, bool quiet) {
  auto check = [&source] {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw io_failure(errno);
    struct stat st {};
    const int got = ::fstat(fd, &st);
    const int err = errno;
    ::close(fd);
    if (got != 0) throw io_failure(err);
    if (S_ISDIR(st.st_mode)) throw io_failure(EISDIR);
    return true;
  };
  co_await async::run_blocking(std::move(check));

  engine::Target target("/images/load");
  target.flag("quiet", quiet);
  EngineProgressEvents answer(client, engine::EngineRequest{.method = "POST",
                                                            .target = target.str(),
                                                            .body_file = fs::path(source),
                                                            .content_type = "application/x-tar"});
  while (auto record = co_await answer.next()) {
    if (record->error) throw CoreApiError(engine::EngineError::stream(*record->error));
  }
}

}  // namespace tidewharf::core::image
