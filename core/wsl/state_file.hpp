#pragma once

// "wsl-state.json" in the data folder: the port of an engine the program
// started, so a later run (of the daemon or the desktop program, which share
// the folder) can adopt it. Written whole through a temporary file and a
// rename, so a reader never sees half of it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::wsl {

struct WslStateFile {
  std::uint16_t port = 0;
  std::string state;       // "running" whenever written
  std::optional<std::string> started_at;  // RFC 3339, "+00:00"; none when the file had none (or null)
  std::uint32_t restart_count = 0;
  friend bool operator==(const WslStateFile&, const WslStateFile&) = default;
};

std::filesystem::path wsl_state_file_path(const std::filesystem::path& data_dir);

// None when the file is absent (or its metadata cannot be read). Throws
// CoreApiError: Io when it cannot be read, Other "parse WSL state: …" when
// it is malformed.
std::optional<WslStateFile> read_wsl_state_file(const std::filesystem::path& data_dir);
// Creates the folder when missing; stamps startedAt with the current time.
// Throws CoreApiError Io.
void write_wsl_state_file(const std::filesystem::path& data_dir, std::uint16_t port, const std::string& state,
                          std::uint32_t restart_count);
// An absent file is success. Throws CoreApiError Io.
void remove_wsl_state_file(const std::filesystem::path& data_dir);

}  // namespace tidewharf::core::wsl

namespace tidewharf::json {

template <>
inline constexpr auto record<core::wsl::WslStateFile> = record_def<core::wsl::WslStateFile>(
    "WslStateFile", field("port", &core::wsl::WslStateFile::port),
    field("state", &core::wsl::WslStateFile::state),
    field("startedAt", &core::wsl::WslStateFile::started_at),
    field("restartCount", &core::wsl::WslStateFile::restart_count).defaulted());

// Compiled once, in state_file.cpp.
#define TIDEWHARF_CORE_WSL_STATE_FILE_RECORDS(X) X(core::wsl::WslStateFile)
TIDEWHARF_CORE_WSL_STATE_FILE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
