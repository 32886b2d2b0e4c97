#pragma once

// The image build command: the front-end's build request becomes the
// build parameters of the core's build stream, the stream the local
// servers start too; its frames go to the call's channel under the scope
// "image-build" and the caller's task id.

#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/stream_starts/starters.hpp"
#include "gui/commands/command_table.hpp"
#include "ipc_types/image_build.hpp"

namespace tidewharf::gui::commands::build_commands {

// Starts the build at once. It never fails itself: every failure of the
// build reaches the reader as the error that ends the stream. The request's
// `version` is carried but not sent (the engine's builder is always the
// classic one).
core::stream_starts::Events<ipc::BuildImageProgress> start_build_image_stream(
    const boost::asio::any_io_executor& executor, core::engine::EngineClient engine, ipc::BuildImageRequest request,
    core::streaming::CancelReceiver stop);

// Arguments `request`, `taskId`, `channel`; answers null once the build is
// started and handed to its forwarding task.
boost::asio::awaitable<std::string> build_image(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::build_commands
