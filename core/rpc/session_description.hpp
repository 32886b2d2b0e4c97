#pragma once

// How a client talks to a WebSocket session method: the transport, the
// protocol name, the message kinds each side sends and how binary payloads
// are encoded. Served under "session" in a method's schema entry.

#include <string>
#include <utility>
#include <vector>

#include "ipc_types/terminal.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::rpc {

struct RpcSessionDescription {
  std::string transport;
  std::string protocol;
  std::vector<std::string> clientMessages;
  std::vector<std::string> serverMessages;
  std::string binaryEncoding;

  friend bool operator==(const RpcSessionDescription&, const RpcSessionDescription&) = default;
};

// The container terminal's protocol, as the terminal records give it.
inline RpcSessionDescription terminal_session_description() {
  auto d = ipc::terminal_session_descriptor();
  return {std::move(d.transport), std::move(d.protocol), std::move(d.clientMessages),
          std::move(d.serverMessages), std::move(d.binaryEncoding)};
}

}  // namespace tidewharf::core::rpc

namespace tidewharf::json {

template <>
inline constexpr auto record<core::rpc::RpcSessionDescription> =
    record_def<core::rpc::RpcSessionDescription>(
        "RpcSessionDescription", field("transport", &core::rpc::RpcSessionDescription::transport),
        field("protocol", &core::rpc::RpcSessionDescription::protocol),
        field("clientMessages", &core::rpc::RpcSessionDescription::clientMessages),
        field("serverMessages", &core::rpc::RpcSessionDescription::serverMessages),
        field("binaryEncoding", &core::rpc::RpcSessionDescription::binaryEncoding));

// Compiled once, in session_description.cpp.
#define TIDEWHARF_CORE_RPC_SESSION_DESCRIPTION_RECORDS(X) \
  X(core::rpc::RpcSessionDescription)
TIDEWHARF_CORE_RPC_SESSION_DESCRIPTION_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
