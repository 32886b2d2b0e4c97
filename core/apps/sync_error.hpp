/*
 * An exception that carries a failure in two forms: what() gives the text with a prefix for its
 * kind, message() the bare cause. Outside code builds one only through the static factories, so
 * kind and prefix agree.
 */
#pragma once

// Why a template source could not be synchronised.

#include <stdexcept>
#include <string>

namespace tidewharf::core::apps {

class TemplateSyncError : public std::runtime_error {
 public:
  enum class Kind { Network, JsonParse, Sqlite, UnsupportedFormat };

  // With "timeout" as the cause, what() reads "network error: timeout" and message() stays
  // "timeout".
  static TemplateSyncError network(const std::string& client_error) {
    return {Kind::Network, client_error, "network error: " + client_error};
  }
  static TemplateSyncError json_parse(const std::string& message) {
    return {Kind::JsonParse, message, "json parse error: " + message};
  }
  static TemplateSyncError sqlite(const std::string& database_error) {
    return {Kind::Sqlite, database_error, "sqlite error: " + database_error};
  }
  static TemplateSyncError unsupported_format() { return {Kind::UnsupportedFormat, "", "unsupported source format"}; }

  Kind kind() const { return kind_; }
  // The payload's own text (empty for UnsupportedFormat).
  const std::string& message() const { return message_; }

 private:
  // Only the base class keeps `display`; kind_ and message_ hold the parts.
  TemplateSyncError(Kind kind, std::string message, const std::string& display)
      : std::runtime_error(display), kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

using SourceSyncError = TemplateSyncError;

}  // namespace tidewharf::core::apps
