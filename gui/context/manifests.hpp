#pragma once

// The 26 permission manifests, in the order the context builds them: the
// shell core's nine and the window module's, "deep-link" and "dialog", the
// file-system plug-in's, then the other plug-ins'.

#include "gui/context/manifest_rule.hpp"

namespace tidewharf::gui::context {

// "core", "core:app" ... "core:webview", then "core:window".
void add_core_manifests(ManifestMap& manifests);
// "deep-link" and "dialog".
void add_plugin_manifests_before_fs(ManifestMap& manifests);
// "fs": its permissions, access sets and default set.
void add_fs_manifest(ManifestMap& manifests);
// "global-shortcut" to "automation-webdriver".
void add_plugin_manifests_after_fs(ManifestMap& manifests);

}  // namespace tidewharf::gui::context
