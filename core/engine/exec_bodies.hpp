#pragma once

// The engine's exec creation and start bodies, every member written (an
// absent value as null), under the engine's own member names.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::engine {

struct ExecCreateBody {
  bool attach_stdin = true;
  bool attach_stdout = true;
  bool attach_stderr = true;
  bool tty = true;
  std::optional<std::string> detach_keys;
  std::optional<std::vector<std::string>> env;
  std::vector<std::string> cmd;
  std::optional<bool> privileged;
  std::optional<std::string> user;
  std::optional<std::string> working_dir;
};

struct ExecStartBody {
  bool detach = false;
  bool tty = false;
  std::optional<std::uint64_t> output_capacity;
};

}  // namespace tidewharf::core::engine

namespace tidewharf::json {

template <>
inline constexpr auto record<core::engine::ExecCreateBody> = record_def<core::engine::ExecCreateBody>(
    "ExecCreateBody", field("AttachStdin", &core::engine::ExecCreateBody::attach_stdin),
    field("AttachStdout", &core::engine::ExecCreateBody::attach_stdout),
    field("AttachStderr", &core::engine::ExecCreateBody::attach_stderr),
    field("Tty", &core::engine::ExecCreateBody::tty),
    field("DetachKeys", &core::engine::ExecCreateBody::detach_keys).defaulted(),
    field("Env", &core::engine::ExecCreateBody::env).defaulted(), field("Cmd", &core::engine::ExecCreateBody::cmd),
    field("Privileged", &core::engine::ExecCreateBody::privileged).defaulted(),
    field("User", &core::engine::ExecCreateBody::user).defaulted(),
    field("WorkingDir", &core::engine::ExecCreateBody::working_dir).defaulted());

template <>
inline constexpr auto record<core::engine::ExecStartBody> = record_def<core::engine::ExecStartBody>(
    "ExecStartBody", field("Detach", &core::engine::ExecStartBody::detach),
    field("Tty", &core::engine::ExecStartBody::tty),
    field("OutputCapacity", &core::engine::ExecStartBody::output_capacity).defaulted());

// Compiled once, in exec_bodies.cpp.
#define TIDEWHARF_CORE_ENGINE_EXEC_BODIES_RECORDS(X) \
  X(core::engine::ExecCreateBody)                    \
  X(core::engine::ExecStartBody)
TIDEWHARF_CORE_ENGINE_EXEC_BODIES_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
