#pragma once

// The app catalogue commands' database work: one piece of work on a
// connection opened for it and closed with it, on the blocking pool. A
// database failure becomes CommandError Other with its text; the opening's
// own CommandError passes unchanged.

#include <memory>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <boost/asio/awaitable.hpp>

#include "core/async/blocking.hpp"
#include "core/db/db_error.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

template <class Work>
auto with_catalog_db(const CommandContext& ctx, Work work)
    -> boost::asio::awaitable<decltype(work(std::declval<SQLite::Database&>()))> {
  std::shared_ptr<shell::AppHandle> app = ctx.app;
  auto job = [app, work = std::move(work)]() {
    SQLite::Database db = state::open_gui_database(*app);
    try {
      return work(db);
    } catch (const core::db::DbError& e) {
      throw core::error::CommandError::other(e.what());
    }
  };
  co_return co_await core::async::run_blocking(std::move(job));
}

}  // namespace tidewharf::gui::commands
