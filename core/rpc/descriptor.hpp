#pragma once

// One catalogue entry of the local RPC interface, and the compact route
// record the routers register from. Both are plain values over constant
// texts; the catalogue (catalogue.hpp) holds the entries of every method.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/rpc/method.hpp"

namespace tidewharf::core::rpc {

// How a method uses the "X-Tidewharf-Host" header; served as the lower-case
// member name.
enum class RpcHostBinding : std::uint8_t { required = 0, optional = 1, none = 2 };

std::string_view host_binding_text(RpcHostBinding binding);

// The protocol of a WebSocket session method (session_description.hpp).
struct RpcSessionDescription;

using SchemaFunction = nlohmann::ordered_json (*)();
using SessionFunction = RpcSessionDescription (*)();

struct RpcDescriptor {
  std::string_view rpc;
  std::string_view path;
  std::string_view cli;
  std::string_view returns_doc;
  SchemaFunction params_schema = nullptr;
  // Present exactly when streaming.
  SchemaFunction frame_schema = nullptr;
  // Present exactly when session.
  SessionFunction session_info = nullptr;
  RpcHostBinding host_binding = RpcHostBinding::none;
  bool destructive = false;
  bool streaming = false;
  bool session = false;
  bool gui_only = false;
  // A plain request with one JSON answer: neither streaming nor session.
  bool callable = false;
  bool daemon_only = false;
  RpcMethod method{};
};

struct RpcRouteEntry {
  std::string_view rpc;
  std::string_view path;
  RpcMethod method{};
  RpcHostBinding host_binding = RpcHostBinding::none;
  bool streaming = false;
  bool session = false;
  bool callable = false;
  bool daemon_only = false;
};

inline RpcRouteEntry route_entry(const RpcDescriptor& d) {
  return {d.rpc, d.path, d.method, d.host_binding, d.streaming, d.session, d.callable, d.daemon_only};
}

}  // namespace tidewharf::core::rpc
