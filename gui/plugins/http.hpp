#pragma once

// The front-end's HTTP requests: http and https only (never a file:// or
// other URL the transfer library could read), each URL checked against the
// call's scope.

#include <span>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

// fetch, fetch_send, fetch_read_body, fetch_cancel, fetch_cancel_body.
std::span<const PluginCommandEntry> http_plugin_commands();

}  // namespace tidewharf::gui::plugins
