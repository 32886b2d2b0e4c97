#pragma once

// Runs one diagnostics bundle: checks the request against the current
// connection and the save path, resolves the target into containers,
// stages system data, every container (four at a time), the stored events
// and the manifest, and packs them into the ZIP file at the save path.

#include <filesystem>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/services/diagnostic/collector.hpp"
#include "gui/services/diagnostic/types.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services::diagnostic {

inline constexpr const char* kTidewharfVersion = "0.1.0";

// The save path's text. Throws BundleError. A run that is dropped stops its
// container tasks and removes its staging folder only once they and a
// started pack have ended.
boost::asio::awaitable<std::string> run_bundle(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                               BundleRequest request, ProgressSender progress);

// Called with the targets' ids once they are resolved, before any is
// collected: the seam where a test removes a container meanwhile. None by
// default.
using TargetsResolvedHook = std::function<void(const std::vector<std::string>& ids)>;
void set_targets_resolved_hook(TargetsResolvedHook hook);

std::filesystem::path save_path_parent(const std::filesystem::path& path);
std::string container_display_name(const std::optional<std::string>& name, const std::string& fallback);

}  // namespace tidewharf::gui::services::diagnostic
