#pragma once

#include <exception>
#include <string>

#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::notifier {

// The notification secret store's failure.
class SecretStoreError : public std::exception {
 public:
  enum class Kind { Disabled, Io, Json };
  static SecretStoreError disabled();
  // "failed to <operation> notification secret store at <path>: <error>"
  static SecretStoreError io(const std::string& operation, const std::string& path, const std::string& error);
  static SecretStoreError json(const std::string& operation, const std::string& path, const std::string& error);
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  SecretStoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The error of every notifier operation; what() is its message.
class NotifierError : public std::exception {
 public:
  enum class Kind { Conflict, NotFound, InvalidInput, Internal, Database, SecretStore, Http, InvalidUrl, Json };
  static NotifierError conflict(std::string text) { return {Kind::Conflict, std::move(text)}; }
  static NotifierError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static NotifierError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text)}; }
  static NotifierError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  static NotifierError database(const std::string& context, const std::string& error) {
    return {Kind::Database, context + ": " + error};
  }
  static NotifierError secret_store(const SecretStoreError& e) { return {Kind::SecretStore, e.what()}; }
  // The HTTP client's description; never the request URL.
  static NotifierError http(std::string text) { return {Kind::Http, std::move(text)}; }
  static NotifierError invalid_url(const std::string& context, const std::string& parser_message) {
    return {Kind::InvalidUrl, "invalid " + context + " notification URL: " + parser_message};
  }
  static NotifierError json(const std::string& error) {
    return {Kind::Json, "failed to serialize notification payload: " + error};
  }

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  NotifierError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// 409 "notification_conflict", 404 "notification_channel_not_found", 400
// "notification_invalid_input" (invalid URLs too); the rest the general
// error with the message.
rpc::RpcDispatchError notifier_error_to_api_error(const NotifierError& e);

}  // namespace tidewharf::core::notifier
