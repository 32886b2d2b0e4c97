#pragma once

// The two steps only the opening of a terminal takes: a reservation (a
// generation, a session not yet reachable by id, one more open counted in
// flight) and the publication of the session under its id. Dropping the
// reservation, however the open ended, hands an unpublished session to a
// reaper and uncounts the open.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "gui/state/app_state.hpp"
#include "gui/state/terminal_registry.hpp"

namespace tidewharf::gui::state {

class TerminalOpenReservation {
 public:
  TerminalOpenReservation(std::shared_ptr<streams::StreamRegistry> stream_registry, TerminalLifecycle lifecycle,
                          SessionHandle session, boost::asio::any_io_executor runtime)
      : stream_registry_(std::move(stream_registry)),
        lifecycle_(std::move(lifecycle)),
        session_(std::move(session)),
        runtime_(std::move(runtime)) {}
  TerminalOpenReservation(const TerminalOpenReservation&) = delete;
  TerminalOpenReservation& operator=(const TerminalOpenReservation&) = delete;
  ~TerminalOpenReservation();

  const SessionHandle& session() const { return session_; }

 private:
  friend std::variant<SessionHandle, std::string> publish_terminal_open(TerminalOpenReservation& reservation,
                                                                       const std::string& id);
  std::shared_ptr<streams::StreamRegistry> stream_registry_;
  TerminalLifecycle lifecycle_;
  SessionHandle session_;
  boost::asio::any_io_executor runtime_;
  bool published_ = false;
  bool counted_ = true;
};

struct TerminalOpenStart {
  std::unique_ptr<TerminalOpenReservation> reservation;
  SessionHandle session;
  std::uint64_t generation = 0;
  core::streaming::CancelReceiver close_receiver;
};

// Never fails. Reapers of abandoned opens start on `runtime`.
TerminalOpenStart begin_terminal_open(const AppState& state, std::string id, const boost::asio::any_io_executor& runtime);

// The session the id named until now (null if none), or the refusal
// "terminal subsystem is shutting down".
std::variant<SessionHandle, std::string> publish_terminal_open(TerminalOpenReservation& reservation,
                                                              const std::string& id);

}  // namespace tidewharf::gui::state
