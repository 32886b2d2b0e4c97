#pragma once

#include <variant>

#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The outcome of acknowledging a volume or network create reservation:
// written {"kind":"acked"} or {"kind":"expired"}, nothing else.
struct CreateReserveAckOutcome {
  std::variant<std::monostate, std::monostate> value;

  static CreateReserveAckOutcome acked() { return {decltype(value)(std::in_place_index<0>)}; }
  static CreateReserveAckOutcome expired() { return {decltype(value)(std::in_place_index<1>)}; }
  bool is_acked() const { return value.index() == 0; }

  friend bool operator==(const CreateReserveAckOutcome&, const CreateReserveAckOutcome&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::CreateReserveAckOutcome> =
    internally_tagged("CreateReserveAckOutcome", "kind", &ipc::CreateReserveAckOutcome::value, "acked", "expired");

// Compiled once, in create_reserve.cpp.
#define TIDEWHARF_IPC_TYPES_CREATE_RESERVE_VARIANTS(X) \
  X(ipc::CreateReserveAckOutcome)
TIDEWHARF_IPC_TYPES_CREATE_RESERVE_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
