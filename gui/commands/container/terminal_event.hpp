/*
 * Defines a struct for each event body and a variant wrapper for each family, and maps them to
 * JSON. A record names the body's fields, its codec specialisation selects how the body is read,
 * and the adjacently tagged enumeration picks the alternative by event name. Callers use the two
 * read functions and then branch on the wrapper's value. The specialisations stand beside the
 * types so that each includer sees them before using a codec.
 */
#pragma once

// The terminal events the front-end sends: {"event": name, "data": body},
// or the pair [name, body]. Container terminals name their session "id" and
// close a generation; pod terminals name it "sessionId" and resize too. A
// body is only ever an object; any other shape is refused naming the
// variant ("struct variant K8sTerminalEvent::Resize").

#include <cstdint>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"
#include "json/record_struct_variant.hpp"

namespace tidewharf::gui::commands {

struct TerminalInputEvent {
  std::string id;
  // Raw bytes, written to the terminal unchanged, so they need not form complete UTF-8 text.
  std::vector<std::uint8_t> data;
};
struct TerminalCloseEvent {
  std::string id;
  // The number open_terminal answered for this session; a close carrying an outdated one is
  // ignored.
  std::uint64_t generation = 0;
};
// The order of the alternatives is tied to the event names given in the enumeration below.
struct TerminalEvent {
  std::variant<TerminalInputEvent, TerminalCloseEvent> value;
};

struct K8sTerminalInputEvent {
  std::string session_id;
  std::vector<std::uint8_t> data;
};
// Carries no generation, so a pod terminal is closed by its session id alone.
struct K8sTerminalCloseEvent {
  std::string session_id;
};
struct K8sTerminalResizeEvent {
  std::string session_id;
  // Character cells, each limited to 65535 by the type.
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};
struct K8sTerminalEvent {
  std::variant<K8sTerminalInputEvent, K8sTerminalCloseEvent, K8sTerminalResizeEvent> value;
};

// The command argument `event` read as the event type; a body that is not a
// JSON object is refused like any other malformed event. Throws InvalidArgs.
TerminalEvent read_terminal_event_arg(const nlohmann::json& args, std::string_view command);
K8sTerminalEvent read_k8s_terminal_event_arg(const nlohmann::json& args, std::string_view command);

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::TerminalInputEvent> = record_def<gui::commands::TerminalInputEvent>(
    "TerminalEvent::Input", field("id", &gui::commands::TerminalInputEvent::id),
    field("data", &gui::commands::TerminalInputEvent::data));
// Sends the body through struct_variant_codec, which is what makes anything but an object a
// refusal under the record's name.
template <>
struct codec<gui::commands::TerminalInputEvent> : struct_variant_codec<gui::commands::TerminalInputEvent> {};
template <>
inline constexpr auto record<gui::commands::TerminalCloseEvent> = record_def<gui::commands::TerminalCloseEvent>(
    "TerminalEvent::Close", field("id", &gui::commands::TerminalCloseEvent::id),
    field("generation", &gui::commands::TerminalCloseEvent::generation));
template <>
struct codec<gui::commands::TerminalCloseEvent> : struct_variant_codec<gui::commands::TerminalCloseEvent> {};
// Names are matched to alternatives by position:
// {"event":"close","data":{"id":"c1","generation":2}} selects the second, TerminalCloseEvent.
// Reordering the variant without the names would read bodies as the wrong type.
template <>
inline constexpr auto enumeration<gui::commands::TerminalEvent> =
    adjacently_tagged("TerminalEvent", "event", "data", &gui::commands::TerminalEvent::value, "input", "close");

template <>
inline constexpr auto record<gui::commands::K8sTerminalInputEvent> = record_def<gui::commands::K8sTerminalInputEvent>(
    "K8sTerminalEvent::Input", field("sessionId", &gui::commands::K8sTerminalInputEvent::session_id),
    field("data", &gui::commands::K8sTerminalInputEvent::data));
template <>
struct codec<gui::commands::K8sTerminalInputEvent> : struct_variant_codec<gui::commands::K8sTerminalInputEvent> {};
template <>
inline constexpr auto record<gui::commands::K8sTerminalCloseEvent> = record_def<gui::commands::K8sTerminalCloseEvent>(
    "K8sTerminalEvent::Close", field("sessionId", &gui::commands::K8sTerminalCloseEvent::session_id));
template <>
struct codec<gui::commands::K8sTerminalCloseEvent> : struct_variant_codec<gui::commands::K8sTerminalCloseEvent> {};
// The JSON key is "sessionId" although the member is session_id; the other pod events do the same.
template <>
inline constexpr auto record<gui::commands::K8sTerminalResizeEvent> =
    record_def<gui::commands::K8sTerminalResizeEvent>(
        "K8sTerminalEvent::Resize", field("sessionId", &gui::commands::K8sTerminalResizeEvent::session_id),
        field("cols", &gui::commands::K8sTerminalResizeEvent::cols),
        field("rows", &gui::commands::K8sTerminalResizeEvent::rows));
template <>
struct codec<gui::commands::K8sTerminalResizeEvent> : struct_variant_codec<gui::commands::K8sTerminalResizeEvent> {};
// Three names for three alternatives, in the variant's order; a new event needs its name at the
// same position.
template <>
inline constexpr auto enumeration<gui::commands::K8sTerminalEvent> = adjacently_tagged(
    "K8sTerminalEvent", "event", "data", &gui::commands::K8sTerminalEvent::value, "input", "close", "resize");

// Compiled once, in terminal_event.cpp.
#define TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_RECORDS(X) \
  X(gui::commands::TerminalInputEvent)                   \
  X(gui::commands::TerminalCloseEvent)                   \
  X(gui::commands::K8sTerminalInputEvent)                \
  X(gui::commands::K8sTerminalCloseEvent)                \
  X(gui::commands::K8sTerminalResizeEvent)
// The wrappers have their own list because they are instantiated as variants, not as records. Each
// list serves both the extern declarations below and the instantiation in the source file, so a
// type added once appears in both.
#define TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_VARIANTS(X) \
  X(gui::commands::TerminalEvent)                         \
  X(gui::commands::K8sTerminalEvent)
TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_GUI_COMMANDS_TERMINAL_EVENT_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
