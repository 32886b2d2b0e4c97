/*
 * Opens a terminal session in two steps and cleans up if the second never succeeds.
 * begin_terminal_open draws a generation and counts an open in flight; publish_terminal_open puts
 * the session under its id and ends the count. Two flags in the reservation tell its destructor
 * what is left to do, and they change under the registry lock.
 */
#include "gui/state/terminal_open.hpp"

#include <limits>

#include "gui/state/terminal_lifecycle.hpp"
#include "gui/state/terminal_reaper.hpp"

namespace tidewharf::gui::state {

namespace {

// Stays at the largest value instead of wrapping to 0.
std::uint64_t saturating_increment(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

TerminalOpenReservation::~TerminalOpenReservation() {
  {
    std::lock_guard lock(lifecycle_.registry->mutex);
    TerminalRegistry& registry = lifecycle_.registry->value;
    if (!published_ && session_) {
      ensure_terminal_reaper(registry, lifecycle_, session_, stream_registry_, runtime_);
      session_.reset();
    }
    if (counted_ && registry.in_flight_opens > 0) --registry.in_flight_opens;
    counted_ = false;
  }
  // Notified after the lock is dropped, so a woken waiter can take it at once.
  lifecycle_.changed->notify_all();
}

TerminalOpenStart begin_terminal_open(const AppState& state, std::string id, const boost::asio::any_io_executor& runtime) {
  const TerminalLifecycle lifecycle = terminal_lifecycle(state);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    TerminalRegistry& registry = lifecycle.registry->value;
    generation = registry.last_generation = saturating_increment(registry.last_generation);
  }
  core::streaming::CancelSignal close = core::streaming::make_cancel_signal(runtime);
  SessionHandle session = new_terminal_session(std::move(id), generation, std::move(close.sender));
  // Sets the registry handle only; the registration number is still unknown.
  set_stream_link(*session, state.stream_registry, std::nullopt);
  {
    std::lock_guard lock(lifecycle.registry->mutex);
    TerminalRegistry& registry = lifecycle.registry->value;
    registry.in_flight_opens = saturating_increment(registry.in_flight_opens);
  }
  return TerminalOpenStart{
      .reservation = std::make_unique<TerminalOpenReservation>(state.stream_registry, lifecycle, session, runtime),
      .session = session,
      .generation = generation,
      .close_receiver = std::move(close.receiver),
  };
}

std::variant<SessionHandle, std::string> publish_terminal_open(TerminalOpenReservation& reservation,
                                                              const std::string& id) {
  std::lock_guard lock(reservation.lifecycle_.registry->mutex);
  TerminalRegistry& registry = reservation.lifecycle_.registry->value;
  // Both flags stay as they were, so the destructor gives the session to a reaper and uncounts the
  // open.
  if (registry.shutting_down) return std::string("terminal subsystem is shutting down");
  SessionHandle replaced;
  auto [it, inserted] = registry.sessions.try_emplace(id, reservation.session_);
  if (!inserted) {
    replaced = std::exchange(it->second, reservation.session_);
    // If "c" held generation 1, publishing generation 2 keeps 1 reachable by number and returns it
    // to the caller.
    registry.sessions_by_generation[replaced->generation] = replaced;
  }
  reservation.published_ = true;
  if (reservation.counted_) {
    if (registry.in_flight_opens > 0) --registry.in_flight_opens;
    // Keeps the destructor from subtracting the same open twice.
    reservation.counted_ = false;
  }
  return replaced;
}

}  // namespace tidewharf::gui::state
