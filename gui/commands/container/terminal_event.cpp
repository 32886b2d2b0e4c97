/*
 * Compiles the one instantiation of the terminal event codecs that the header declares extern, and
 * reads a command's "event" argument through required_arg into the container or the pod event
 * type.
 */
#include "gui/commands/container/terminal_event.hpp"

#include "gui/commands/args.hpp"

namespace tidewharf::json {

TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)

}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

TerminalEvent read_terminal_event_arg(const nlohmann::json& args, std::string_view command) {
  return required_arg<TerminalEvent>(args, command, "event");
}

K8sTerminalEvent read_k8s_terminal_event_arg(const nlohmann::json& args, std::string_view command) {
  return required_arg<K8sTerminalEvent>(args, command, "event");
}

}  // namespace tidewharf::gui::commands
