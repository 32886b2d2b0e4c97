#pragma once

// A container terminal's output as the front-end's channel receives it:
// {"event":"data","generation":G,"data":[bytes]}, then one
// {"event":"end","generation":G} or {"event":"error","generation":G,
// "message":text} as the last message of the generation.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "core/terminal/attachment.hpp"
#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::commands {

// The messages are written here rather than through the record machinery:
// a chunk is up to four characters per byte, and the output of a busy
// terminal is forwarded chunk by chunk without a value tree in between.
std::string terminal_data_message(std::uint64_t generation, std::string_view bytes);
std::string terminal_end_message(std::uint64_t generation);
// A pod terminal's chunk: {"data":[bytes]}.
std::string k8s_terminal_output_message(std::string_view bytes);
// The bytes as numbers, then "]}" (the caller wrote up to the "[").
void append_byte_array_close(std::string& out, std::string_view bytes);
std::string terminal_error_message(std::uint64_t generation, std::string_view message);

// The session task: forwards every output chunk until the output ends, an
// output read fails, a message is not delivered, or either signal
// completes (fired or dropped).
boost::asio::awaitable<void> terminal_output_task(std::shared_ptr<core::terminal::ExecConnection> output,
                                                  core::streaming::CancelReceiver close,
                                                  core::streaming::CancelReceiver cancel, std::uint64_t generation,
                                                  std::shared_ptr<shell::FrontendChannel> channel);

}  // namespace tidewharf::gui::commands
