#include "gui/commands/homelab/time_series.hpp"

#include <memory>

#include <SQLiteCpp/Database.h>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/time_series/query.hpp"
#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands::time_series_wrappers {

boost::asio::awaitable<std::string> query_time_series(const CommandContext& ctx, Invocation& inv) {
  auto query = required_arg<core::time_series::TimeSeriesQuery>(inv.args(), "query_time_series", "query");
  std::shared_ptr<shell::AppHandle> app = ctx.app;
  auto work = [app, query = std::move(query)]() -> std::string {
    SQLite::Database db = state::open_gui_database(*app);
    try {
      return core::time_series::query_time_series_text(db, query);
    } catch (const core::time_series::TimeSeriesError& e) {
      throw core::error::CommandError::other(e.what());
    }
  };
  co_return co_await core::async::run_blocking(std::move(work));
}

}  // namespace tidewharf::gui::commands::time_series_wrappers
