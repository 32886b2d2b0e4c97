#pragma once

// The reaper of a retained terminal session: one background task per
// generation that closes the session if nobody has, waits without a time
// limit until all its tasks have ended, releases it from the registry and
// returns its final record. Its handle stays in the registry's reapers
// until the exit path joins it.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/state/terminal_registry.hpp"

namespace tidewharf::gui::state {

// Under the registry lock: gives the session the stream registry handle if
// it has none, keeps it in sessions_by_generation and starts its reaper on
// `runtime` unless one was started for the generation. Without a runtime
// the session only stays retained.
void ensure_terminal_reaper(TerminalRegistry& registry, const TerminalLifecycle& lifecycle, const SessionHandle& session,
                            std::shared_ptr<streams::StreamRegistry> stream_registry,
                            const std::optional<boost::asio::any_io_executor>& runtime);
// The same with the registry lock taken, then terminal_changed woken.
void retain_terminal_session(const TerminalLifecycle& lifecycle, const SessionHandle& session,
                             std::shared_ptr<streams::StreamRegistry> stream_registry,
                             const std::optional<boost::asio::any_io_executor>& runtime);

boost::asio::awaitable<ReaperOutcome> terminal_reaper(TerminalLifecycle lifecycle,
                                                      std::shared_ptr<streams::StreamRegistry> stream_registry,
                                                      SessionHandle session);

// A joined reaper: its outcome, or the text of its failure.
using ReaperEntry = std::variant<ReaperOutcome, std::string>;
// Joins the reapers that have finished (in generation order) and takes them
// out of the registry; running ones stay and are not waited for.
std::vector<ReaperEntry> join_finished_reapers(const TerminalLifecycle& lifecycle);
// Appends each entry's problem texts: a failure text; the record's text
// when a part failed or crashed; "generation {}: {}" for a close error.
void record_reaper_outcomes(const std::vector<ReaperEntry>& entries, std::vector<std::string>& problems);
// "reaper generation {} panicked: {}", also logged.
std::string describe_reaper_failure(std::uint64_t generation, const TaskEnd<ReaperOutcome>& end);

}  // namespace tidewharf::gui::state
