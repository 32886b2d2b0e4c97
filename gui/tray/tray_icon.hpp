#pragma once

// The tray's picture: a small PNG the program carries, decoded when the
// tray is made.

#include <string_view>

#include "gui/shell/tray.hpp"
#include "gui/shell/window.hpp"

namespace tidewharf::gui::tray {

// A PNG file's pixels. Throws ShellError when the bytes are no PNG.
shell::TrayImage decode_tray_icon(std::string_view png);

// The program's own tray picture. Throws ShellError when it is missing or
// does not decode.
shell::TrayImage embedded_tray_icon();

}  // namespace tidewharf::gui::tray
