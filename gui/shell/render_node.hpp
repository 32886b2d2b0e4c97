#pragma once

// Whether this user can reach a GPU: a DRM render node it may open for
// reading and writing. Without one, every GL context the web views could
// get is a software rasteriser, whose compositing buffers cost far more
// memory (and time) than painting without compositing.

#include <filesystem>

namespace tidewharf::gui::shell {

// True when `dri` (the kernel's DRM device folder) holds a render node
// ("renderD<minor>") this process may open read-write.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace tidewharf::gui::shell
