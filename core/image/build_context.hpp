#pragma once

// An image build's context: the folder chosen from the build parameters,
// packed (less what its ignore file excludes) into a tar archive in a
// temporary file, streamed to the engine with the build query; the
// engine's build messages come back.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "core/engine/client.hpp"
#include "core/engine/url.hpp"
#include "core/image/engine_progress.hpp"
#include "core/image/ignore_matcher.hpp"
#include "platform/temporary_file.hpp"
#include "ipc_types/image_build.hpp"

namespace tidewharf::core::image {

// The tar archive of every regular file under `context` the matcher keeps,
// named by its path inside the context, written to a new file in the
// system's temporary folder (removed when the result goes). Symbolic links
// are followed while they stay inside the context (a link back into its own
// parents fails); a link that leads outside it is skipped with a warning.
// Throws CoreApiError (Io).
platform::TemporaryFile archive_build_context(const std::filesystem::path& context, const IgnoreMatcher& matcher);

// The engine's build query: the options one to one, the classic builder.
engine::Target build_options_from_params(const ipc::BuildImageParams& params);

// The context as the parameters name it, before it is looked at:
// contextPath, else the Dockerfile's folder ("." for an empty path or a
// root; a bare file name gives the empty text).
std::string named_build_context(const ipc::BuildImageParams& params);

// The folder a build packs: contextPath (its folder when it names a file),
// else the Dockerfile's folder. Throws CoreApiError (Other) when it does not
// exist.
std::filesystem::path resolve_build_context(const ipc::BuildImageParams& params);

// The engine messages of one build. The context is packed on the blocking
// pool at the first next(); errors end the stream as CoreApiError.
class BuildEngineStream {
 public:
  BuildEngineStream(engine::EngineClient client, ipc::BuildImageParams params);
  boost::asio::awaitable<std::optional<EngineProgressEvent>> next();

 private:
  engine::EngineClient client_;
  std::optional<ipc::BuildImageParams> params_;
  platform::TemporaryFile archive_;  // the packed context, kept until the stream goes
  std::optional<EngineProgressEvents> events_;
};

BuildEngineStream build_engine_stream(engine::EngineClient client, ipc::BuildImageParams params);

}  // namespace tidewharf::core::image
