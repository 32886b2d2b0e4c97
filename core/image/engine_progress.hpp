#pragma once

// The progress messages the engine streams for an image pull, push, build or
// load, read one at a time: the next message is read from the engine only
// when the consumer asks for it.

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/client.hpp"
#include "core/engine/json_stream.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/image_transfer.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::image {

// One message under the engine's member names; members beyond these (the
// error detail, aux records) are not carried.
struct EngineProgressEvent {
  std::optional<std::string> stream;
  std::optional<std::string> status;
  std::optional<std::string> progress;
  std::optional<ipc::PullProgressDetail> progress_detail;
  std::optional<std::string> id;
  std::optional<std::string> error;
};

class EngineProgressEvents {
 public:
  // Nothing is sent until the first next().
  EngineProgressEvents(engine::EngineClient client, engine::EngineRequest request);

  // The next message; none once the engine has ended the body. A failed
  // exchange, an error status or a message that is not a progress record is
  // thrown as CoreApiError (Docker), a request body file that cannot be read
  // as CoreApiError (Io); after either the stream is over.
  boost::asio::awaitable<std::optional<EngineProgressEvent>> next();

 private:
  engine::EngineClient client_;
  std::optional<engine::EngineRequest> request_;
  std::unique_ptr<engine::EngineBodyReader> reader_;
  engine::JsonStreamSplitter splitter_;
  std::deque<std::string> pending_;
  bool over_ = false;
};

// The base64url of a registry login's JSON, as the engine's X-Registry-Auth
// header takes it; an empty login ("{}") when none is given.
std::string registry_auth_header(const std::optional<ipc::RegistryCredentialParams>& credentials);

// The X-Registry-Config header of a build: no registry logins.
std::string registry_config_header();

}  // namespace tidewharf::core::image

namespace tidewharf::json {

template <>
inline constexpr auto record<core::image::EngineProgressEvent> = record_def<core::image::EngineProgressEvent>(
    "ProgressEvent", field("stream", &core::image::EngineProgressEvent::stream),
    field("status", &core::image::EngineProgressEvent::status),
    field("progress", &core::image::EngineProgressEvent::progress),
    field("progressDetail", &core::image::EngineProgressEvent::progress_detail),
    field("id", &core::image::EngineProgressEvent::id), field("error", &core::image::EngineProgressEvent::error));

// Compiled once, in engine_progress.cpp.
#define TIDEWHARF_CORE_IMAGE_ENGINE_PROGRESS_RECORDS(X) \
  X(core::image::EngineProgressEvent)
TIDEWHARF_CORE_IMAGE_ENGINE_PROGRESS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
