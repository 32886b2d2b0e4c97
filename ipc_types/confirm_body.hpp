#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::ipc {

// The body of every RPC call: the method's parameter record and the
// caller's confirmation of a destructive operation.
template <class P>
struct ConfirmBody {
  P params;
  bool confirm = false;
};

// A call body that reads neither as a ConfirmBody nor as bare parameters;
// what() is "invalid request body: " and the reader's message.
class InvalidRequestBody : public std::runtime_error {
 public:
  explicit InvalidRequestBody(const std::string& reader_message)
      : std::runtime_error("invalid request body: " + reader_message) {}
};

// The wrapped form with its parameters still unread: the one reading of
// the wrapper that every method shares; none when the body is not of that
// form.
std::optional<ConfirmBody<nlohmann::json>> read_wrapped_body(const nlohmann::json& body);

// Reads a call body: wrapped first ({"params": ..., "confirm": ...} or the
// two-element array), then, when that fails, the whole body as bare
// parameters with confirm false. Only the bare reading's error is reported.
// The wrapper is read apart from the parameters, so that a method's reader
// adds only the reading of its own record.
template <class P>
ConfirmBody<P> read_confirm_body(const nlohmann::json& body) {
  if (auto wrapped = read_wrapped_body(body)) {
    try {
      return ConfirmBody<P>{json::read_value<P>(wrapped->params), wrapped->confirm};
    } catch (const json::ReadError&) {
      // The parameters are not this method's; the body may still be bare
      // parameters.
    }
  }
  try {
    return ConfirmBody<P>{json::read_value<P>(body), false};
  } catch (const json::ReadError& e) {
    throw InvalidRequestBody(e.message());
  }
}

// Reads the wrapped form straight from request text. A failure is a
// json::ReadError whose what() ends with the line and column and whose
// path() names the failing member or element ("params", "options", ...).
template <class P>
ConfirmBody<P> read_confirm_body_with_path(std::string_view text) {
  return json::read_text<ConfirmBody<P>>(text);
}

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <class P>
inline constexpr auto record<ipc::ConfirmBody<P>> = record_def<ipc::ConfirmBody<P>>(
    "ConfirmBody", field("params", &ipc::ConfirmBody<P>::params), field("confirm", &ipc::ConfirmBody<P>::confirm));

}  // namespace tidewharf::json
