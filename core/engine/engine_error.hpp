#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace tidewharf::core::engine {

// A failure of one Docker Engine API exchange.
//  - Connect: the endpoint could not be reached; `cause` keeps the system
//    error so callers can tell "refused" from "timed out" without reading text.
//  - Timeout: the engine accepted the connection but did not answer in time.
//  - Transport: the connection broke or the engine spoke malformed HTTP.
//  - Api: the engine answered with an error status; `message` is the
//    engine's own "message" member (or its body when it has none).
//  - Stream: the engine reported an error inside a progress stream it had
//    begun with a success status; `message` is the error text it gave.
class EngineError : public std::runtime_error {
 public:
  enum class Kind { Connect, Timeout, Transport, Api, Stream };

  static EngineError connect(std::string endpoint, std::error_code cause);
  static EngineError timeout(std::string endpoint);
  static EngineError transport(std::string endpoint, std::string detail);
  static EngineError api(unsigned status, std::string message);
  static EngineError stream(std::string message);

  Kind kind() const { return kind_; }
  unsigned status() const { return status_; }  // Api only, else 0
  const std::string& message() const { return message_; }
  std::error_code cause() const { return cause_; }  // Connect only

  // The same failure (kind, status, message, cause) told with another text,
  // for a caller that must say what it needed the engine for.
  EngineError retold(std::string text) const;

 private:
  EngineError(Kind kind, std::string text, unsigned status, std::string message,
              std::error_code cause);
  Kind kind_;
  unsigned status_;
  std::string message_;
  std::error_code cause_;
};

}  // namespace tidewharf::core::engine
