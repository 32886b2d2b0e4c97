#pragma once

// One check of one stored watch, asked for from the desktop: the watch and
// its registry login from the database, its host's engine, the checker,
// then the history row ("manual") and the watch's last-check columns. No
// connection is held while the engine or the registry is asked, and the
// three writes share no transaction, so what was written before a failure
// stays. A failure of the check itself is a result with status "error".

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/services/image_upgrade/records.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::services::image_upgrade {

// Throws CommandError: the database's open failure unchanged, NotFound
// "Image upgrade watch <id> not found", or Other "<step>: <cause>".
boost::asio::awaitable<ImageUpgradeCheckResult> check_image_upgrade_watch(std::shared_ptr<shell::AppHandle> app,
                                                                          state::AppState state, std::string watch_id);

}  // namespace tidewharf::gui::services::image_upgrade
