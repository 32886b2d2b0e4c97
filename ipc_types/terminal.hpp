/*
 * Defines the messages as plain structs, then describes to the JSON layer how each is named and
 * tagged. A message in either direction is a struct around a variant; the position of the held
 * alternative selects the "type" tag, and the alternative's own record supplies the remaining
 * members. The order of alternatives and the order of tag names must therefore change together.
 * The macros at the end list the types whose machinery is compiled once.
 */
#pragma once

// The parameters of an interactive terminal session in a container, and the
// descriptor that tells a client how to talk to the terminal route.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

struct OpenTerminalSessionParams {
  std::string containerId;
  std::string shell;
  std::optional<std::string> user;  // none: no user named
  // The type limits both sizes to 0 through 65535; zero is not excluded here.
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;

  friend bool operator==(const OpenTerminalSessionParams&, const OpenTerminalSessionParams&) = default;
};

// The messages of a terminal session, one JSON text frame each, tagged by
// "type". From the client: "input" (text for the terminal), "resize" (its new
// size), "close" (the end of the session).
struct TerminalInput {
  std::string data;
  friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};
struct TerminalResize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const TerminalResize&, const TerminalResize&) = default;
};
struct TerminalClientMessage {
  // The alternatives line up with the tags "input", "resize" and "close" given to
  // internally_tagged below. monostate stands for "close", which has no members beyond its tag.
  std::variant<TerminalInput, TerminalResize, std::monostate> value;
  friend bool operator==(const TerminalClientMessage&, const TerminalClientMessage&) = default;
};

// From the daemon: "stdout" and "stderr" (output), "exit" (the command's
// exit code) and "error" (the session failed; details only when there are
// some).
struct TerminalOutput {
  std::string data;
  friend bool operator==(const TerminalOutput&, const TerminalOutput&) = default;
};
struct TerminalExit {
  std::int64_t code = 0;
  friend bool operator==(const TerminalExit&, const TerminalExit&) = default;
};
struct TerminalFailure {
  std::string code;
  std::string message;
  std::optional<nlohmann::json> details;
  friend bool operator==(const TerminalFailure&, const TerminalFailure&) = default;
};
struct TerminalServerMessage {
  // TerminalOutput appears twice, so only the index tells stdout (0) from stderr (1). Access by
  // type, such as std::get<TerminalOutput>, does not compile, nor does assigning a bare
  // TerminalOutput; use the index, as in std::get<1> or std::in_place_index<1>. Comparison looks
  // at the index first, so equal text on the two outputs is unequal.
  std::variant<TerminalOutput, TerminalOutput, TerminalExit, TerminalFailure> value;
  friend bool operator==(const TerminalServerMessage&, const TerminalServerMessage&) = default;
};

struct TerminalSessionDescriptor {
  std::string transport;
  std::string protocol;
  std::vector<std::string> clientMessages;
  std::vector<std::string> serverMessages;
  std::string binaryEncoding;
};

// The values are matched to the members by position, so reordering the struct would silently swap
// strings. The two lists repeat the tag names of the enumerations below, and nothing at compile
// time keeps them equal.
inline TerminalSessionDescriptor terminal_session_descriptor() {
  return {"websocket", "terminal.v1", {"input", "resize", "close"}, {"stdout", "stderr", "exit", "error"}, "base64"};
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// Only user may be missing, and it is left out when none: the text then goes from "shell" straight
// to "cols". The zeros of cols and rows are C++ starting values and do not mark these fields as
// defaulted.
template <> inline constexpr auto record<ipc::OpenTerminalSessionParams> = record_def<ipc::OpenTerminalSessionParams>(
    "OpenTerminalSessionParams", field("containerId", &ipc::OpenTerminalSessionParams::containerId),
    field("shell", &ipc::OpenTerminalSessionParams::shell),
    field("user", &ipc::OpenTerminalSessionParams::user).defaulted().skip_if_empty(),
    field("cols", &ipc::OpenTerminalSessionParams::cols), field("rows", &ipc::OpenTerminalSessionParams::rows));

template <> inline constexpr auto record<ipc::TerminalSessionDescriptor> = record_def<ipc::TerminalSessionDescriptor>(
    "TerminalSessionDescriptor", field("transport", &ipc::TerminalSessionDescriptor::transport),
    field("protocol", &ipc::TerminalSessionDescriptor::protocol),
    field("clientMessages", &ipc::TerminalSessionDescriptor::clientMessages),
    field("serverMessages", &ipc::TerminalSessionDescriptor::serverMessages),
    field("binaryEncoding", &ipc::TerminalSessionDescriptor::binaryEncoding));

// The records of single messages do not list "type"; the enumeration adds it beside their members,
// as in {"type":"input","data":"ls"}.
template <>
inline constexpr auto record<ipc::TerminalInput> =
    record_def<ipc::TerminalInput>("TerminalInput", field("data", &ipc::TerminalInput::data));
template <>
inline constexpr auto record<ipc::TerminalResize> = record_def<ipc::TerminalResize>(
    "TerminalResize", field("cols", &ipc::TerminalResize::cols), field("rows", &ipc::TerminalResize::rows));
template <>
inline constexpr auto enumeration<ipc::TerminalClientMessage> = internally_tagged(
    "TerminalClientMessage", "type", &ipc::TerminalClientMessage::value, "input", "resize", "close");

template <>
inline constexpr auto record<ipc::TerminalOutput> =
    record_def<ipc::TerminalOutput>("TerminalOutput", field("data", &ipc::TerminalOutput::data));
template <>
inline constexpr auto record<ipc::TerminalExit> =
    record_def<ipc::TerminalExit>("TerminalExit", field("code", &ipc::TerminalExit::code));
template <>
inline constexpr auto record<ipc::TerminalFailure> = record_def<ipc::TerminalFailure>(
    "TerminalFailure", field("code", &ipc::TerminalFailure::code), field("message", &ipc::TerminalFailure::message),
    field("details", &ipc::TerminalFailure::details).defaulted().skip_if_empty());
// The four names follow the variant's order: swapping the first two would send error output as
// "stdout" without a compile error.
template <>
inline constexpr auto enumeration<ipc::TerminalServerMessage> = internally_tagged(
    "TerminalServerMessage", "type", &ipc::TerminalServerMessage::value, "stdout", "stderr", "exit", "error");

// Compiled once, in terminal.cpp.
#define TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(X) \
  X(ipc::OpenTerminalSessionParams) \
  X(ipc::TerminalInput) \
  X(ipc::TerminalResize) \
  X(ipc::TerminalOutput) \
  X(ipc::TerminalExit) \
  X(ipc::TerminalFailure) \
  X(ipc::TerminalSessionDescriptor)
// The tagged messages need a list of their own because they are described by enumeration, not
// record. Each list is expanded here for the extern declarations and in terminal.cpp for the
// instantiations, so both cover the same types.
#define TIDEWHARF_IPC_TYPES_TERMINAL_VARIANTS(X) \
  X(ipc::TerminalClientMessage) \
  X(ipc::TerminalServerMessage)
TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_TERMINAL_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
