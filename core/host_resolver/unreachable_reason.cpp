/*
 * Converts unreachable reasons and managed engine kinds to their wire names, and reasons back
 * again. Reasons go through the enumeration table registered in the header, while engine kinds use
 * a switch of their own.
 */
#include "core/host_resolver/unreachable_reason.hpp"

namespace tidewharf::core::host_resolver {

std::string_view unreachable_reason_name(UnreachableReason reason) { return json::wire_name(reason); }

// An unknown name gives an empty result here, whereas read_unreachable_reason lets the ReadError
// out.
std::optional<UnreachableReason> parse_unreachable_reason(std::string_view name) {
  try {
    return json::enum_from_name<UnreachableReason>(name);
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

UnreachableReason read_unreachable_reason(const nlohmann::json& value) {
  // Index 0 gives ConnectionRefused and 4 gives Other. A negative number is not unsigned, so it
  // takes the path for names below.
  if (value.is_number_unsigned()) return json::enum_from_index<UnreachableReason>(value.get<std::uint64_t>());
  return json::read_value<UnreachableReason>(value);
}

std::string_view managed_engine_kind_name(ManagedEngineKind kind) {
  switch (kind) {
    case ManagedEngineKind::Colima:
      return "colima";
    case ManagedEngineKind::PodmanMachine:
      return "podman-machine";
    case ManagedEngineKind::Wsl2:
      break;
  }
  return "wsl2";
}

}  // namespace tidewharf::core::host_resolver
