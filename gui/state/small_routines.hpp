#pragma once

// Small routines of the desktop program: CSV quoting for the event export,
// the shortcut update's error, and the reader of the WSL engine's state
// file.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/command_error.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::state {

// The text in double quotes, inner quotes doubled, when it holds a comma, a
// double quote, a carriage return or a line feed; unchanged otherwise.
std::string csv_quote_field(std::string_view text);

// A failure to parse or register a new global shortcut, as the command's
// error: its display text under the generic kind Error.
core::error::CommandError shortcut_error_message(const std::exception& error);

// "wsl-state.json" as the WSL engine writes it.
struct WslStateFile {
  std::uint16_t port = 0;
  std::string state;
  std::optional<std::string> started_at;
  std::uint32_t restart_count = 0;
};

// Keys in any order, others skipped; a repeated or missing required key is
// an error naming it. Throws json::Error.
WslStateFile decode_wsl_state_file(std::string_view text);

}  // namespace tidewharf::gui::state

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::state::WslStateFile> = record_def<gui::state::WslStateFile>(
    "WslStateFile", field("port", &gui::state::WslStateFile::port), field("state", &gui::state::WslStateFile::state),
    field("startedAt", &gui::state::WslStateFile::started_at),
    field("restartCount", &gui::state::WslStateFile::restart_count).defaulted());

// Compiled once, in small_routines.cpp.
#define TIDEWHARF_GUI_STATE_SMALL_ROUTINES_RECORDS(X) X(gui::state::WslStateFile)
TIDEWHARF_GUI_STATE_SMALL_ROUTINES_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
