/*
 * Reads the "event" argument of terminal commands into one of two event variants. Both readers
 * share a template that first refuses an event body that is not an object, then leaves the real
 * parsing to required_arg.
 */
#include "gui/commands/terminal_event.hpp"

#include "gui/commands/args.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

namespace {

// The record reader would take a body given as an array by position; the
// events only come with an object body.
template <class E>
E read_event_with_object_body(const nlohmann::json& args, std::string_view command) {
  if (args.is_object() && args.contains("event")) {
    const nlohmann::json& event = args["event"];
    // The body may come under "data" in an object or as the second item of a two-item array. It
    // stays null for other shapes, which go on to required_arg. With "data" set to [1, 2], the
    // refusal says "invalid type: array"; a null body is refused too.
    const nlohmann::json* body = nullptr;
    if (event.is_object() && event.contains("data")) body = &event["data"];
    if (event.is_array() && event.size() == 2) body = &event[1];
    if (body && !body->is_object()) {
      throw InvalidArgs("invalid args `event` for command `" + std::string(command) + "`: invalid type: " +
                        std::string(body->type_name()) + ", expected the event's data object");
    }
  }
  return required_arg<E>(args, command, "event");
}

}  // namespace

TerminalEvent read_terminal_event_arg(const nlohmann::json& args, std::string_view command) {
  return read_event_with_object_body<TerminalEvent>(args, command);
}

K8sTerminalEvent read_k8s_terminal_event_arg(const nlohmann::json& args, std::string_view command) {
  return read_event_with_object_body<K8sTerminalEvent>(args, command);
}

}  // namespace tidewharf::gui::commands
