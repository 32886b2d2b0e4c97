#pragma once

// What the front-end's terminal events do to a session: typed input goes to
// the exec's standard input, a close ends the named generation and leaves a
// session that is not settled with its reaper.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"
#include "gui/state/terminal_lifecycle.hpp"

namespace tidewharf::gui::state {

// Writes all bytes under the writer's own lock (none for an empty event or
// a session without a writer). Throws what the write throws.
boost::asio::awaitable<void> write_terminal_input(TerminalSession& session, std::string_view bytes);

// Closes (id, generation) with the registry's close timeout, then releases
// the session when settled or hands it to its reaper. A close that reached
// a session logs its record under "terminal close" when it failed.
boost::asio::awaitable<CloseOutcome> close_terminal_generation(const AppState& state, const std::string& id,
                                                               std::uint64_t generation);

}  // namespace tidewharf::gui::state
