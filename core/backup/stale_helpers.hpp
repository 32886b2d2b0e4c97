#pragma once

// Removing helper containers an earlier run of the program left behind.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "core/engine/client.hpp"

namespace tidewharf::core::backup {

// Lists every container, running or not, that carries all the labels
// ("name=value", the engine's label filter), and force-removes, one after
// the other in the engine's order, those created before `created_before`
// (anonymous volumes kept): a helper made since then belongs to work that
// is running now. A removal that fails is passed over. Throws CoreApiError
// Docker when the listing fails.
boost::asio::awaitable<void> remove_stale_helpers(engine::EngineClient& client, std::vector<std::string> labels,
                                                  std::chrono::system_clock::time_point created_before);

}  // namespace tidewharf::core::backup
