#pragma once

// Runs one recreate flow for a command: the flow in a task of its own, its
// progress forwarded to the front-end channel under ("upgrade", container
// id) so the front-end can stop it, and its outcome handed back to the
// waiting command.
//
// On the channel: a data frame per progress record, then on success one
// more record {"Done", "Upgrade complete", null, result} and the end frame,
// or on failure one error frame ("other_error" with the error's text). A
// stop, a newer recreate of the same container or a channel that is gone
// fires the flow's cancel signal and ends the forwarding without a closing
// frame; a flow past its last look at that signal still runs to its end.

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "gui/commands/container/recreate_records.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/streams/stream_registry.hpp"

namespace tidewharf::gui::commands {

// The new container's id; throws the flow's CommandError, or Other
// "Upgrade stream cancelled before completion" when the stream stopped
// before the flow's outcome reached it.
boost::asio::awaitable<std::string> recreate_progress_stream(RecreateRequest request,
                                                             core::engine::EngineClient engine,
                                                             std::shared_ptr<streams::StreamRegistry> registry,
                                                             std::shared_ptr<shell::FrontendChannel> channel);

}  // namespace tidewharf::gui::commands
