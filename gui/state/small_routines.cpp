#include "gui/state/small_routines.hpp"

#include "json/record.hpp"

namespace tidewharf::gui::state {

std::string csv_quote_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

core::error::CommandError shortcut_error_message(const std::exception& error) {
  return core::error::CommandError(core::error::CommandError::Kind::Error, error.what());
}

WslStateFile decode_wsl_state_file(std::string_view text) { return json::read_text<WslStateFile>(text); }

}  // namespace tidewharf::gui::state
