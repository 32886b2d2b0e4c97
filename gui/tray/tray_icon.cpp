/*
 * Turns PNG bytes into the RGBA pixels a tray takes, using libpng's simplified read interface, and
 * fetches the program's own picture from its assets for that.
 */
#include "gui/tray/tray_icon.hpp"

#include <png.h>

#include <optional>
#include <string>

#include "gui/assets/frontend_assets.hpp"

namespace tidewharf::gui::tray {

shell::TrayImage decode_tray_icon(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    throw shell::ShellError(std::string("the tray icon is no PNG image: ") + image.message);
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it: at four bytes a pixel, 32 by 32 needs
  // 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  shell::TrayImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    throw shell::ShellError("the tray icon does not decode: " + why);
  }
  return out;
}

shell::TrayImage embedded_tray_icon() {
  const std::optional<std::string> png = assets::asset_get(assets::tray_assets(), "/tray_icon.png");
  if (!png) throw shell::ShellError("the program carries no tray icon");
  return decode_tray_icon(*png);
}

}  // namespace tidewharf::gui::tray
