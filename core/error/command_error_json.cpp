#include "core/error/command_error_json.hpp"

namespace tidewharf::core::error {

nlohmann::ordered_json command_error_json(const CommandError& e) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["type"] = std::string(e.type_tag());
  out["message"] = e.message();
  if (e.kind() == CommandError::Kind::DaemonUnavailable) {
    out["reason"] = *e.text();
  } else if (const auto* d = e.dispatch()) {
    out["code"] = d->code;
    // The details pass through as a copy of the value (its text form is
    // the simplest bridge between the two object kinds).
    if (d->details) {
      out["details"] = nlohmann::ordered_json::parse(
          d->details->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  return out;
}

CommandErrorBody command_error_body(const CommandError& e) {
  return {std::string(e.type_tag()), e.message()};
}

nlohmann::ordered_json command_error_body_json(const CommandErrorBody& body) { return json::to_ordered(body); }

}  // namespace tidewharf::core::error

namespace tidewharf::json {

TIDEWHARF_CORE_ERROR_COMMAND_ERROR_JSON_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
