#pragma once

#include <nlohmann/json.hpp>

#include "json/value_or_text.hpp"

namespace tidewharf::core::rpc {

// What a dispatched call answers when it does not fail:
//  - Json: the method ran; 200 with the value as the body.
//  - NotFound: the method named in the path is unknown; an empty 404.
//  - NotImplemented: streamed methods, the terminal session and the fleet
//    round, which have their own routes; an empty 501.
struct RpcDispatchOutcome {
  enum class Kind { Json, NotFound, NotImplemented };

  static RpcDispatchOutcome answer(json::ValueOrText value) { return {Kind::Json, std::move(value)}; }
  static RpcDispatchOutcome not_found() { return {Kind::NotFound, {}}; }
  static RpcDispatchOutcome not_implemented() { return {Kind::NotImplemented, {}}; }

  Kind kind = Kind::Json;
  json::ValueOrText value;
};

}  // namespace tidewharf::core::rpc
