#pragma once

#include <exception>
#include <string>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::rpc {

// The error a dispatched RPC call ends with. Its status codes and bodies
// belong to the local servers; here it only keeps the kind and the text.
//  - UnknownHost: no saved host answers to the id (no text of its own).
//  - InvalidParam: the call body, a missing confirmation, an invalid
//    parameter of a core operation.
//  - Core: any other core error, by its Display text.
//  - Command: a command error of the host step, by its Display text.
//  - Other: lookup and resolution failures and fixed refusals.
//  - Serialization: a reply value that could not be written.
class RpcDispatchError : public std::exception {
 public:
  enum class Kind { UnknownHost, InvalidParam, Core, Command, Other, Serialization };

  static RpcDispatchError unknown_host() { return {Kind::UnknownHost, "unknown host"}; }
  static RpcDispatchError invalid_param(std::string message) { return {Kind::InvalidParam, std::move(message)}; }
  static RpcDispatchError core(std::string message) { return {Kind::Core, std::move(message)}; }
  static RpcDispatchError command(std::string message) { return {Kind::Command, std::move(message)}; }
  static RpcDispatchError other(std::string message) { return {Kind::Other, std::move(message)}; }
  static RpcDispatchError serialization(std::string message) {
    return {Kind::Serialization, std::move(message)};
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  RpcDispatchError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// A core error as the call's error, by its Display text: InvalidParam stays
// an invalid parameter, every other kind is a core error. Never fails.
RpcDispatchError rpc_error_from_engine_error(error::CoreApiError e);

// Destructive methods run only with confirm=true; throws the invalid
// parameter "destructive requests require confirm=true" otherwise.
void require_confirm(bool confirm);

}  // namespace tidewharf::core::rpc
