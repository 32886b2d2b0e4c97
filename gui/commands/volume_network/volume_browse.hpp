#pragma once

// The volume browser: a waiting container that mounts one volume at
// "/data", for the container file commands to look into.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/image/engine_progress.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/command_table.hpp"
#include "ipc_types/image_progress.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

inline constexpr const char* kVolumeBrowserImage = "alpine:latest";

// The engine's create body of the browser container for the volume. Throws
// CommandError Command for a name holding "/" or ":", which the engine
// would read as a host path to bind or as a second mount field.
nlohmann::json volume_browser_create_body(std::string_view volume_name);

// One progress message of the browser image's pull, snake_case.
struct ImagePullEvent {
  std::optional<std::string> status;
  std::optional<std::string> progress;
  std::optional<ipc::PullProgressDetail> progress_detail;
  std::optional<std::string> id;
};

// The pull's progress messages; a message with an error text ends it as a
// failure.
class VolumeBrowserPullFrames {
 public:
  using Result = core::streaming::StreamResult<ImagePullEvent, core::error::CoreApiError>;
  explicit VolumeBrowserPullFrames(core::engine::EngineClient client);
  boost::asio::awaitable<std::optional<Result>> next();

 private:
  core::image::EngineProgressEvents events_;
  bool done_ = false;
};

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::volume_browse_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer check_volume_browser_image(const CommandContext& ctx, Invocation& inv);
Answer create_volume_browser(const CommandContext& ctx, Invocation& inv);
Answer remove_volume_browser(const CommandContext& ctx, Invocation& inv);
// Answers null at once; the frames go to the "channel" argument under the
// stream key volume-browser-pull/alpine:latest.
Answer pull_volume_browser_image(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::volume_browse_wrappers

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::ImagePullEvent> = record_def<gui::commands::ImagePullEvent>(
    "ImagePullEvent", field("status", &gui::commands::ImagePullEvent::status),
    field("progress", &gui::commands::ImagePullEvent::progress),
    field("progress_detail", &gui::commands::ImagePullEvent::progress_detail),
    field("id", &gui::commands::ImagePullEvent::id));

// Compiled once, in volume_browse.cpp.
#define TIDEWHARF_GUI_COMMANDS_VOLUME_BROWSE_RECORDS(X) X(gui::commands::ImagePullEvent)
TIDEWHARF_GUI_COMMANDS_VOLUME_BROWSE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
