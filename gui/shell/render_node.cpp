#include "gui/shell/render_node.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

namespace tidewharf::gui::shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri, ec);
  // No folder (no DRM driver at all) or one we may not list: no GPU for us.
  if (ec) return false;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    // The primary nodes ("card<n>") need a display master; a view's GL
    // runs on a render node.
    if (name.rfind("renderD", 0) != 0) continue;
    if (::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace tidewharf::gui::shell
