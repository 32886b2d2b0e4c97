/*
 * Holds the command tables of the plug-ins other than "fs" and turns them into manifests through
 * add_manifests. The name arrays are viewed, not copied, by the ManifestSpec rows, and both have
 * static storage, so the spans stay valid. The rows stand in two groups so that a caller can enter
 * "fs" between the two calls. One permission does not come from a command: the opener's
 * "allow-default-urls", which a finish callback adds to that manifest alone.
 */
#include "gui/context/manifests.hpp"

#include <array>
#include <string_view>

#include "gui/context/scope_tables.hpp"

namespace tidewharf::gui::context {

namespace {

using std::string_view;

// The order of a default table is the order of the default set's members, so sorting one changes
// the manifest. Here "get_current" yields "allow-get-current" and "deny-get-current", and the
// default set names the first.
constexpr std::array<string_view, 1> kDeepLinkDefault = {"get_current"};
// Commands in an "Other" table get their permissions too, but the default set leaves them out, so
// a capability has to name them itself.
constexpr std::array<string_view, 3> kDeepLinkOther = {"is_registered", "register", "unregister"};
constexpr std::array<string_view, 5> kDialogDefault = {"ask", "confirm", "message", "save", "open"};

constexpr std::array<string_view, 5> kGlobalShortcutOther = {"is_registered", "register", "register_all",
                                                             "unregister", "unregister_all"};
constexpr std::array<string_view, 5> kHttpDefault = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body",
                                                     "fetch_cancel_body"};
constexpr std::array<string_view, 1> kLogDefault = {"log"};
// The length must equal the number of names: too small a length does not compile, but too large a
// one does, and fills the end with empty names that would be taken for commands.
constexpr std::array<string_view, 16> kNotificationDefault = {
    "is_permission_granted", "request_permission", "notify",      "register_action_types",
    "register_listener",     "cancel",             "get_pending", "remove_active",
    "get_active",            "check_permissions",  "show",        "batch",
    "list_channels",         "delete_channel",     "create_channel", "permission_state"};
constexpr std::array<string_view, 2> kOpenerDefault = {"open_url", "reveal_item_in_dir"};
constexpr std::array<string_view, 1> kOpenerOther = {"open_path"};
// A finished permission identifier, not a command name, so it gets no "allow-" of its own. It must
// stay equal to the identifier set in opener_default_urls, or the default set would name a
// permission the manifest does not have.
constexpr std::array<string_view, 1> kOpenerExtraDefault = {"allow-default-urls"};
constexpr std::array<string_view, 7> kOsDefault = {"arch", "exe_extension", "family", "locale",
                                                   "os_type", "platform", "version"};
constexpr std::array<string_view, 1> kOsOther = {"hostname"};
constexpr std::array<string_view, 6> kAnalyticsDefault = {"capture", "identify", "alias", "reset",
                                                          "get_distinct_id", "get_config"};
// Serves twice in the analytics row, as the other commands and as the denied ones: "ping" gets
// both permissions, the six default commands only their "allow-" one.
constexpr std::array<string_view, 1> kAnalyticsPing = {"ping"};
constexpr std::array<string_view, 2> kProcessDefault = {"exit", "restart"};
constexpr std::array<string_view, 3> kSqlDefault = {"close", "load", "select"};
constexpr std::array<string_view, 1> kSqlOther = {"execute"};
constexpr std::array<string_view, 14> kStoreDefault = {"load", "get_store", "set",    "get",     "has",
                                                       "delete", "clear",   "reset",  "keys",    "values",
                                                       "entries", "length", "reload", "save"};
constexpr std::array<string_view, 4> kUpdaterDefault = {"check", "download", "install", "download_and_install"};
constexpr std::array<string_view, 6> kAutomationDefault = {"execute", "log_frontend", "debug_plugin",
                                                           "get_active_window_label", "get_window_states",
                                                           "list_windows"};

constexpr std::array<ManifestSpec, 2> kBeforeFs = {
    ManifestSpec{.name = "deep-link", .default_commands = kDeepLinkDefault, .other_commands = kDeepLinkOther},
    ManifestSpec{.name = "dialog", .default_commands = kDialogDefault},
};

// The rows for "global-shortcut" and "automation-webdriver" have an empty default table, so their
// default sets grant nothing. In the "automation" row the prefix turns "execute" into the default
// member "automation:allow-execute".
constexpr std::array<ManifestSpec, 13> kAfterFs = {
    ManifestSpec{.name = "global-shortcut", .default_commands = {}, .other_commands = kGlobalShortcutOther},
    ManifestSpec{.name = "http", .default_commands = kHttpDefault},
    ManifestSpec{.name = "log", .default_commands = kLogDefault},
    ManifestSpec{.name = "notification", .default_commands = kNotificationDefault},
    ManifestSpec{.name = "opener",
                 .default_commands = kOpenerDefault,
                 .other_commands = kOpenerOther,
                 .extra_default_members = kOpenerExtraDefault},
    ManifestSpec{.name = "os", .default_commands = kOsDefault, .other_commands = kOsOther},
    // Only "ping" can be denied.
    ManifestSpec{.name = "analytics",
                 .default_commands = kAnalyticsDefault,
                 .other_commands = kAnalyticsPing,
                 .denied_only = kAnalyticsPing},
    ManifestSpec{.name = "process", .default_commands = kProcessDefault},
    ManifestSpec{.name = "sql", .default_commands = kSqlDefault, .other_commands = kSqlOther},
    ManifestSpec{.name = "store", .default_commands = kStoreDefault},
    ManifestSpec{.name = "updater", .default_commands = kUpdaterDefault},
    ManifestSpec{.name = "automation", .default_commands = kAutomationDefault, .default_member_prefix = "automation:"},
    ManifestSpec{.name = "automation-webdriver", .default_commands = {}},
};

// The opener's permission that allows no command but carries the links it
// may open by default.
Permission opener_default_urls() {
  Permission p;
  p.identifier = "allow-default-urls";
  // build_global_scopes takes the opener's scope from the same function, so the manifest and the
  // resolved scope list the same four links.
  p.scope.allow = opener_default_url_entries();
  return p;
}

}  // namespace

void add_plugin_manifests_before_fs(ManifestMap& manifests) { add_manifests(manifests, kBeforeFs); }

void add_plugin_manifests_after_fs(ManifestMap& manifests) {
  // Runs for each of the 13 manifests, hence the test of the name. The lambda must stay without
  // captures, because ManifestFinish is a plain function pointer.
  add_manifests(manifests, kAfterFs, [](std::string_view name, PermissionManifest& manifest) {
    if (name == "opener") add_permission(manifest, opener_default_urls());
  });
}

}  // namespace tidewharf::gui::context
