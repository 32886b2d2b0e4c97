#include "ipc_types/confirm_body.hpp"

namespace tidewharf::ipc {

std::optional<ConfirmBody<nlohmann::json>> read_wrapped_body(const nlohmann::json& body) {
  try {
    return json::read_value<ConfirmBody<nlohmann::json>>(body);
  } catch (const json::ReadError&) {
    // Not the wrapped form: the caller reads the body as bare parameters.
    return std::nullopt;
  }
}

}  // namespace tidewharf::ipc
