#pragma once

#include <nlohmann/json.hpp>

namespace tidewharf::core::rpc {

// What a dispatched call answers when it does not fail:
//  - Json: the method ran; 200 with the value as the body.
//  - NotFound: the method named in the path is unknown; an empty 404.
//  - NotImplemented: streamed methods, the terminal session and the fleet
//    round, which have their own routes; an empty 501.
struct RpcDispatchOutcome {
  enum class Kind { Json, NotFound, NotImplemented };

  static RpcDispatchOutcome json(nlohmann::ordered_json value) { return {Kind::Json, std::move(value)}; }
  static RpcDispatchOutcome not_found() { return {Kind::NotFound, nullptr}; }
  static RpcDispatchOutcome not_implemented() { return {Kind::NotImplemented, nullptr}; }

  Kind kind = Kind::Json;
  nlohmann::ordered_json value;
};

}  // namespace tidewharf::core::rpc
