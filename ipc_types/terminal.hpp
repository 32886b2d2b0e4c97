#pragma once

// The parameters of an interactive terminal session in a container, and the
// descriptor that tells a client how to talk to the terminal route.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

struct OpenTerminalSessionParams {
  std::string containerId;
  std::string shell;
  std::optional<std::string> user;  // none: no user named
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;

  friend bool operator==(const OpenTerminalSessionParams&, const OpenTerminalSessionParams&) = default;
};

struct TerminalSessionDescriptor {
  std::string transport;
  std::string protocol;
  std::vector<std::string> clientMessages;
  std::vector<std::string> serverMessages;
  std::string binaryEncoding;
};

inline TerminalSessionDescriptor terminal_session_descriptor() {
  return {"websocket", "terminal.v1", {"input", "resize", "close"}, {"stdout", "stderr", "exit", "error"}, "base64"};
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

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

// Compiled once, in terminal.cpp.
#define TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(X) \
  X(ipc::OpenTerminalSessionParams) \
  X(ipc::TerminalSessionDescriptor)
TIDEWHARF_IPC_TYPES_TERMINAL_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
