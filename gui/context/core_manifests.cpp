/*
 * Holds the command names of the core modules as compile-time tables and turns them into
 * manifests. A table pair splits a module's commands into those passed as its default commands and
 * the others; modules without a second group have one table. The manifest table at the end ties
 * the tables to module names, and the single function with outside use hands it over in one go.
 * Being in a table grants nothing by itself: "minimize" and "show" are both among the window
 * module's other commands, yet the allow-list holds a key for the first and none for the second.
 */
#include "gui/context/manifests.hpp"

#include <array>
#include <string_view>

namespace tidewharf::gui::context {

namespace {

using std::string_view;

// These members are default sets of other manifests, written as manifest name plus ":default". The
// nine names match the nine other rows of the manifest table, so a new core module needs an entry
// in both places.
constexpr std::array<string_view, 9> kCoreDefault = {
    "core:path:default",    "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default",     "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default"};

// The array size must equal the number of names. One name too many does not compile, but a size
// that is too large compiles and leaves empty names at the end, which would be passed on as
// commands.
constexpr std::array<string_view, 8> kAppDefault = {
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows"};
// Together with the 8 default commands this makes 15 for the module. A command belongs in one of
// the two tables; moving it here takes it out of the default commands.
constexpr std::array<string_view, 7> kAppOther = {
    "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
    "set_app_theme", "set_dock_visibility"};

constexpr std::array<string_view, 4> kEventDefault = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::array<string_view, 5> kImageDefault = {"new", "from_bytes", "from_path", "rgba", "size"};
// Names need to be unique within their module only: "new" also occurs for images and the tray, and
// "set_icon" for the tray and windows. The module part of a key tells them apart.
constexpr std::array<string_view, 22> kMenuDefault = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
    "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};
constexpr std::array<string_view, 8> kPathDefault = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"};
// A single command still gets an array, so that the row for this module has the same shape as the
// others.
constexpr std::array<string_view, 1> kResourcesDefault = {"close"};
constexpr std::array<string_view, 12> kTrayDefault = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"};

// Besides three queries, the defaults include the internal devtools toggle; commands that create,
// change or close a webview are in the next table.
constexpr std::array<string_view, 4> kWebviewDefault = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr std::array<string_view, 14> kWebviewOther = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"};

// The window module's queries and its internal maximize toggle.
constexpr std::array<string_view, 28> kWindowDefault = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"};
// The commands that change a window.
constexpr std::array<string_view, 50> kWindowOther = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize"};

// Designated initializers must keep the order in which the fields are declared, and a field left
// out gets its default value. The "core" row has no commands of its own and consists of references
// to other sets. Names here keep the "core:" part, while allow-list keys go without it, as in
// "plugin:window|minimize".
constexpr std::array<ManifestSpec, 10> kCoreManifests = {
    ManifestSpec{.name = "core", .default_commands = {}, .extra_default_members = kCoreDefault},
    ManifestSpec{.name = "core:app", .default_commands = kAppDefault, .other_commands = kAppOther},
    ManifestSpec{.name = "core:event", .default_commands = kEventDefault},
    ManifestSpec{.name = "core:image", .default_commands = kImageDefault},
    ManifestSpec{.name = "core:menu", .default_commands = kMenuDefault},
    ManifestSpec{.name = "core:path", .default_commands = kPathDefault},
    ManifestSpec{.name = "core:resources", .default_commands = kResourcesDefault},
    ManifestSpec{.name = "core:tray", .default_commands = kTrayDefault},
    ManifestSpec{.name = "core:webview", .default_commands = kWebviewDefault, .other_commands = kWebviewOther},
    ManifestSpec{.name = "core:window", .default_commands = kWindowDefault, .other_commands = kWindowOther},
};

}  // namespace

// Adds to the map the caller owns; the name tables have static storage, so views into them stay
// valid after this call.
void add_core_manifests(ManifestMap& manifests) { add_manifests(manifests, kCoreManifests); }

}  // namespace tidewharf::gui::context
