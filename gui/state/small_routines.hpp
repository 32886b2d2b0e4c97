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
#include "core/wsl/state_file.hpp"

namespace tidewharf::gui::state {

// The text in double quotes, inner quotes doubled, when it holds a comma, a
// double quote, a carriage return or a line feed; unchanged otherwise.
std::string csv_quote_field(std::string_view text);

// A failure to parse or register a new global shortcut, as the command's
// error: its display text under the generic kind Error.
core::error::CommandError shortcut_error_message(const std::exception& error);

// "wsl-state.json" as the WSL engine writes it (the record is the engine's own).
using core::wsl::WslStateFile;

// Keys in any order, others skipped; a repeated or missing required key is
// an error naming it. Throws json::Error.
WslStateFile decode_wsl_state_file(std::string_view text);

}  // namespace tidewharf::gui::state
