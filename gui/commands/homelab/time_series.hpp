#pragma once

// The container statistics of the front-end's charts, read from the
// sampler's tables in the shared database on a connection of the call's
// own: no daemon needed.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"

namespace tidewharf::gui::commands::time_series_wrappers {

// {"query"}: a TimeSeriesQuery, as an object or as the array of its five
// values. The samples oldest first; every failure CommandError Other.
boost::asio::awaitable<std::string> query_time_series(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::time_series_wrappers
