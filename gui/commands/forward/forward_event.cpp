#include "gui/commands/forward/forward_event.hpp"

#include "core/error/diagnostic.hpp"
#include "json/describe.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_FORWARD_EVENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json

namespace tidewharf::gui::commands::forward_commands {

using core::error::CommandError;

ForwardEvent forward_status_event(forward::SshForwardStatus status) {
  return {true, ForwardEventStatus{std::string(forward::status_word(status))}, std::nullopt};
}

ForwardEvent forward_failure_event(const CommandError& error) {
  ForwardEventError out;
  switch (error.kind()) {
    case CommandError::Kind::DockerApiError:
    case CommandError::Kind::ForwardError:
      out = {std::string(error.type_tag()), error.message()};
      break;
    default:
      out = {"InternalServerError", error.what()};
      break;
  }
  return {false, std::nullopt, std::move(out)};
}

std::string command_error_debug(const CommandError& error) {
  return core::error::diagnostic_tuple(error.type_tag(), json::quoted_text(error.message()));
}

void ForwardEventSender::send(const ForwardEvent& event) const {
  if (!channel_->send(json::to_text(event))) {
    throw CommandError(CommandError::Kind::ShellError, "the channel refused the event");
  }
}

}  // namespace tidewharf::gui::commands::forward_commands
