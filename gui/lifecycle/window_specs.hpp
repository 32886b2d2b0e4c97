/*
 * Describes the main window and the command palette as plain data, each starting from a default
 * WindowSpec and overriding some fields.
 */
#pragma once

// The program's two windows as the set-up makes them.

#include "gui/shell/window.hpp"

namespace tidewharf::gui::lifecycle {

inline shell::WindowSpec main_window_spec() {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.page = "index.html";
  spec.title = "Tidewharf";
  spec.width = 1200;
  spec.height = 800;
  spec.min_width = 640;
  spec.min_height = 480;
  return spec;
}

inline shell::WindowSpec spotlight_window_spec() {
  shell::WindowSpec spec;
  spec.label = "spotlight";
  // The same page as the main window; only the query tells the page which one it serves.
  spec.page = "index.html?spotlight=true";
  spec.title = "Command Palette";
  spec.width = 640;
  spec.height = 400;
  // Starts hidden, so something must show it later.
  spec.visible = false;
  spec.resizable = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.in_taskbar = false;
  spec.shadow = false;
  spec.centred = true;
  return spec;
}

}  // namespace tidewharf::gui::lifecycle
