#pragma once

// The progress messages of socket_forward on the front-end's channel: a
// status word while things go well, a typed error when they do not, each
// field present only when it says something.

#include <memory>
#include <optional>
#include <string>

#include "core/error/command_error.hpp"
#include "forward/status.hpp"
#include "gui/shell/app_handle.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands::forward_commands {

struct ForwardEventStatus {
  std::string status;
};

struct ForwardEventError {
  std::string type;
  std::string message;
};

struct ForwardEvent {
  bool success = false;
  std::optional<ForwardEventStatus> data;
  std::optional<ForwardEventError> error;
};

ForwardEvent forward_status_event(forward::SshForwardStatus status);
// DockerApiError and ForwardError keep their type and bare text; every
// other kind is "InternalServerError" with the error's display text.
ForwardEvent forward_failure_event(const core::error::CommandError& error);

// The error as log lines show it: Kind("text").
std::string command_error_debug(const core::error::CommandError& error);

// Writes events to the call's channel. A refused event throws CommandError
// ShellError, which ends the command where it stands.
class ForwardEventSender {
 public:
  explicit ForwardEventSender(std::shared_ptr<shell::FrontendChannel> channel) : channel_(std::move(channel)) {}
  void send(const ForwardEvent& event) const;

 private:
  std::shared_ptr<shell::FrontendChannel> channel_;
};

}  // namespace tidewharf::gui::commands::forward_commands

namespace tidewharf::json {

namespace gui_forward = gui::commands::forward_commands;

template <>
inline constexpr auto record<gui_forward::ForwardEventStatus> = record_def<gui_forward::ForwardEventStatus>(
    "ForwardEventStatus", field("status", &gui_forward::ForwardEventStatus::status));

template <>
inline constexpr auto record<gui_forward::ForwardEventError> = record_def<gui_forward::ForwardEventError>(
    "ForwardEventError", field("type", &gui_forward::ForwardEventError::type),
    field("message", &gui_forward::ForwardEventError::message));

template <>
inline constexpr auto record<gui_forward::ForwardEvent> = record_def<gui_forward::ForwardEvent>(
    "ForwardEvent", field("success", &gui_forward::ForwardEvent::success),
    field("data", &gui_forward::ForwardEvent::data).defaulted().skip_if_empty(),
    field("error", &gui_forward::ForwardEvent::error).defaulted().skip_if_empty());

// Compiled once, in forward_event.cpp.
#define TIDEWHARF_GUI_FORWARD_EVENT_RECORDS(X) \
  X(gui_forward::ForwardEventStatus)           \
  X(gui_forward::ForwardEventError)            \
  X(gui_forward::ForwardEvent)
TIDEWHARF_GUI_FORWARD_EVENT_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
