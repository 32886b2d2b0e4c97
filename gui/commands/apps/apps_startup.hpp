#pragma once

// The app catalogue's upkeep at start-up: the built-in template sources
// seeded once, stale templates re-normalised, deployments an earlier run
// left "deploying" marked failed.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::gui::commands {

// Runs once and ends; every failure is logged, none ends the program.
boost::asio::awaitable<void> apps_startup_maintenance(std::shared_ptr<shell::AppHandle> app);

}  // namespace tidewharf::gui::commands
