#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ipc_types/host.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// The kinds of forward target, in the order of the target's variants.
enum class ForwardKind { Local, Remote, Tcp, Wsl2, AppleContainer, ManagedEngine };

// The kind a tag names (case included), or a json::ReadError listing them.
inline ForwardKind forward_kind_of(std::string_view tag) { return json::enum_from_name<ForwardKind>(tag); }

// Data of the "local" target.
struct LocalForwardData {
  RuntimePreference runtime_preference = RuntimePreference::Auto;
  std::optional<std::string> socket_path;

  friend bool operator==(const LocalForwardData&, const LocalForwardData&) = default;
};

// Data of the "tcp" target.
struct TcpForwardData {
  std::string address;
  RuntimePreference runtime_preference = RuntimePreference::Auto;

  friend bool operator==(const TcpForwardData&, const TcpForwardData&) = default;
};

// Data of the "wsl2" target: the engine's port inside the distribution.
struct Wsl2ForwardData {
  std::uint16_t port = 0;

  friend bool operator==(const Wsl2ForwardData&, const Wsl2ForwardData&) = default;
};

// The machine engines the program manages.
enum class ManagedEngine { Colima, PodmanMachine };

// How the program reaches an engine: the client of socket_forward and
// unforward. The alternatives follow ForwardKind; "local" may carry no data.
struct ForwardType {
  std::variant<std::optional<LocalForwardData>, RemoteClientConfig, TcpForwardData, Wsl2ForwardData, std::monostate,
               ManagedEngine>
      value;

  ForwardKind kind() const { return static_cast<ForwardKind>(value.index()); }
  friend bool operator==(const ForwardType&, const ForwardType&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto enumeration<ipc::ForwardKind> = enum_values<ipc::ForwardKind>(
    "ForwardType", "local", "remote", "tcp", "wsl2", "appleContainer", "managedEngine");

template <>
inline constexpr auto enumeration<ipc::ManagedEngine> =
    enum_values<ipc::ManagedEngine>("ManagedEngine", "colima", "podman-machine");

template <>
inline constexpr auto enumeration<ipc::ForwardType> =
    adjacently_tagged("ForwardType", "type", "data", &ipc::ForwardType::value, "local", "remote", "tcp", "wsl2",
                      "appleContainer", "managedEngine");

template <>
inline constexpr auto record<ipc::LocalForwardData> = record_def<ipc::LocalForwardData>(
    "LocalForwardData", field("runtimePreference", &ipc::LocalForwardData::runtime_preference).defaulted(),
    field("socketPath", &ipc::LocalForwardData::socket_path));

template <>
inline constexpr auto record<ipc::TcpForwardData> = record_def<ipc::TcpForwardData>(
    "TcpForwardData", field("address", &ipc::TcpForwardData::address),
    field("runtimePreference", &ipc::TcpForwardData::runtime_preference).defaulted());

template <>
inline constexpr auto record<ipc::Wsl2ForwardData> =
    record_def<ipc::Wsl2ForwardData>("Wsl2ForwardData", field("port", &ipc::Wsl2ForwardData::port));

// Compiled once, in forward.cpp.
#define TIDEWHARF_IPC_TYPES_FORWARD_RECORDS(X) \
  X(ipc::LocalForwardData) \
  X(ipc::TcpForwardData) \
  X(ipc::Wsl2ForwardData)
#define TIDEWHARF_IPC_TYPES_FORWARD_VARIANTS(X) \
  X(ipc::ForwardType)
TIDEWHARF_IPC_TYPES_FORWARD_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_FORWARD_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
