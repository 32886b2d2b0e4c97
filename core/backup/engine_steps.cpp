/*
 * Wraps single engine requests for the backup code: JSON calls, image checks, removals, and the
 * download of a helper's data into a gzip file. Functions that use the client or a body reader
 * directly turn EngineError into CoreApiError themselves; the rest go through engine_json. The
 * quiet removals log a failure instead of throwing it, which suits cleanup after another error. In
 * the download, pieces pass from the reader through the encoder into the file sink, with the token
 * able to end each wait.
 */
#include "core/backup/engine_steps.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/backup/gzip_stream.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/url.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;

std::shared_ptr<spdlog::logger> steps_log() { return platform::module_logger("tidewharf_core::backup::engine"); }

}  // namespace

asio::awaitable<nlohmann::json> engine_json(engine::EngineClient& client, std::string method, std::string target,
                                            std::optional<nlohmann::json> body) {
  engine::EngineRequest request{.method = std::move(method), .target = std::move(target)};
  // Without a body the request's own default is left in place, so no JSON null is sent.
  if (body) request.body = body->dump();
  co_return co_await engine::docker_json(client, std::move(request));
}

asio::awaitable<bool> image_exists(engine::EngineClient& client, const std::string& reference) {
  try {
    co_await client.get_json(engine::named_target("/images", reference).literal("/json").str());
    co_return true;
  } catch (const engine::EngineError& e) {
    // Only 404 means absent; other errors are thrown, so an engine in trouble is not mistaken for
    // a missing image.
    if (e.status() == 404) co_return false;
    throw CoreApiError(error::DockerError(e));
  }
}

asio::awaitable<void> unpause_container(engine::EngineClient& client, const std::string& id) {
  co_await engine_json(client, "POST", engine::named_target("/containers", id).literal("/unpause").str());
}

asio::awaitable<void> remove_image(engine::EngineClient& client, const std::string& reference, bool force,
                                   bool noprune) {
  auto target = engine::named_target("/images", reference);
  target.flag("force", force).flag("noprune", noprune);
  try {
    co_await engine_json(client, "DELETE", target.str());
  } catch (const CoreApiError& e) {
    // Already gone is removed: a backup stopped at the program's exit may
    // have removed its image itself before its record could say so.
    const engine::EngineError* refusal = e.docker();
    // docker() gives null when the error carries no engine refusal, so it is tested before
    // status() is read. A 404 ends the call normally.
    if (refusal == nullptr || refusal->status() != 404) throw;
  }
}

// `reference` is still read for the log after the await, so the caller must keep the string alive
// until this finishes.
asio::awaitable<void> remove_image_quietly(engine::EngineClient& client, const std::string& reference, bool force,
                                           bool noprune) {
  try {
    co_await remove_image(client, reference, force, noprune);
  } catch (const std::exception& e) {
    steps_log()->debug("removing image {} failed: {}", reference, e.what());
  }
}

asio::awaitable<void> remove_container_quietly(engine::EngineClient& client, const std::string& id) {
  try {
    auto target = engine::named_target("/containers", id);
    // force also removes a container that is still running; v=false leaves its anonymous volumes
    // in place.
    target.flag("v", false).flag("force", true).flag("link", false);
    co_await engine_json(client, "DELETE", target.str());
  } catch (const std::exception& e) {
    steps_log()->debug("removing container {} failed: {}", id, e.what());
  }
}

asio::awaitable<engine::EngineBodyReader> open_engine_body(engine::EngineClient& client, engine::EngineRequest request) {
  try {
    // The await has to happen inside the try block, or the error would surface in the caller
    // unconverted.
    co_return co_await client.open_stream(std::move(request));
  } catch (const engine::EngineError& e) {
    throw CoreApiError(error::DockerError(e));
  }
}

asio::awaitable<std::optional<std::string>> next_item_or_cancelled(engine::EngineBodyReader& reader, JobToken& token,
                                                                   const std::string& cancelled_text) {
  // A broken stream ends the wait at once: it is not a success the token
  // would have to be waited for.
  try {
    co_return co_await unless_cancelled(reader.next(), token, cancelled_text);
  } catch (const engine::EngineError& e) {
    throw CoreApiError(error::DockerError(e));
  }
}

asio::awaitable<std::uint64_t> download_helper_data_archive(engine::EngineClient& client, const std::string& helper_id,
                                                            const std::filesystem::path& file, JobToken& token) {
  auto target = engine::named_target("/containers", helper_id).literal("/archive");
  // The engine answers this path query with an uncompressed tar stream, which is why the encoder
  // below is needed.
  target.query("path", "/data");
  engine::EngineRequest request{.method = "GET", .target = target.str()};
  auto reader = co_await open_engine_body(client, std::move(request));
  // Created only after the engine has accepted the request, so a refusal throws before there is a
  // sink. The encoder refers to the sink, which must therefore be declared first and outlive it.
  FileSink sink(file, true);
  GzipEncoder gzip(sink);
  std::uint64_t count = 0;
  while (auto piece = co_await next_item_or_cancelled(reader, token, "Backup cancelled")) {
    gzip.write(*piece);
    // Counts bytes before compression, so the result is the size of the tar stream and not of the
    // file.
    count += piece->size();
  }
  // Completes the gzip data once the stream has ended; an exception in the loop skips this step.
  gzip.finish();
  co_return count;
}

}  // namespace tidewharf::core::backup
