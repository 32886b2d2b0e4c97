#pragma once

// The engine's events in the desktop program: the live stream behind the
// front-end's event view (with a heartbeat ping and reconnection), the
// command that starts it, and the backend monitors that record every
// connection's events in the event store under a supervisor. Every timing
// is a constructor value, so tests run in seconds.

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/logs/event_subscription.hpp"
#include "gui/commands/logs/events_records.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

struct EventWatchTimings {
  // Silence after which the engine is pinged, and how long the ping may take.
  std::chrono::milliseconds heartbeat{30000};
  std::chrono::milliseconds ping_timeout{5000};
  // The n-th reconnect waits base * 2^min(n-1, 5), at most cap.
  std::chrono::milliseconds backoff_base{1000};
  std::chrono::milliseconds backoff_cap{30000};
};
std::chrono::milliseconds reconnect_delay(std::uint32_t attempt, const EventWatchTimings& timings);

// Whether the engine answered "/_ping" within the limit.
boost::asio::awaitable<bool> engine_ping_within(core::engine::EngineClient engine, std::chrono::milliseconds limit);

// The live stream: status and event messages for the current connection, a
// ping after `heartbeat` of silence, reconnecting after a backoff that never
// resets. It never ends; its consumer drops it.
class EventsStreamWithHeartbeat {
 public:
  using Result = core::streaming::StreamResult<EventStreamMessage, core::error::CoreApiError>;
  EventsStreamWithHeartbeat(state::AppState state, std::optional<EventFilterOptions> filter,
                            EventWatchTimings timings = {});
  EventsStreamWithHeartbeat(EventsStreamWithHeartbeat&&) noexcept = default;

  boost::asio::awaitable<std::optional<Result>> next();

 private:
  enum class Phase { Start, Connect, Follow, Backoff };
  boost::asio::awaitable<EventStreamMessage> step();

  state::AppState state_;
  std::optional<EventFilterOptions> filter_;
  EventWatchTimings timings_;
  std::uint32_t attempts_ = 0;
  Phase phase_ = Phase::Start;
  std::optional<core::engine::EngineClient> engine_;
  std::optional<EventSubscription> subscription_;
  std::chrono::steady_clock::time_point last_activity_{};
};

// {"channel", "filter"?}: (re)starts the stream under ("events", "ui") and
// answers null at once.
boost::asio::awaitable<nlohmann::json> monitor_events_filtered(const state::AppState& state,
                                                              const nlohmann::json& args,
                                                              std::shared_ptr<shell::FrontendChannel> channel,
                                                              EventWatchTimings timings = {});

// The container an event reports as gone ("die", "destroy", "stop", "kill"
// of a container with an actor id); none otherwise.
std::optional<std::string> exited_container_id(const core::engine::EngineEventMessage& event);

// Closes an exited container's tunnels on every host that has one. The
// desktop program's tunnel manager is not part of this build: the hook is
// how the state's manager (and a test's table) is reached; without one
// nothing is closed.
using TunnelCloseHook = std::function<boost::asio::awaitable<void>(const std::string& container_id)>;

struct BackendMonitorSettings {
  EventWatchTimings watch;
  std::chrono::milliseconds pass_period{5000};
  TunnelCloseHook close_tunnels;
};

// One connection's backend monitor: stores every event of the key's engine
// handle (from the engine handle cache) until its stop signal, or until the
// key has left the cache; then flushes the key and leaves the registry.
boost::asio::awaitable<void> engine_events_monitor(state::AppState state, std::string connection_key,
                                                   core::streaming::CancelReceiver stop, streams::StreamKey key,
                                                   std::uint64_t registration, BackendMonitorSettings settings);

// Settles the store's folder and starts its flush task. Throws CommandError.
boost::asio::awaitable<void> ensure_backend_event_storage(const shell::AppHandle& app,
                                                          const std::shared_ptr<services::EventStorage>& storage);
// Registers ("events-backend", key) and starts its monitor.
boost::asio::awaitable<void> start_backend_events_monitor(const shell::AppHandle& app, const state::AppState& state,
                                                          const std::string& connection_key,
                                                          const BackendMonitorSettings& settings);
// The supervisor: every pass period, stops the monitors of keys that left
// the engine handle cache, then starts those of keys that entered it. Ends
// only when the store cannot be set up at first; the set-up step spawns it.
boost::asio::awaitable<void> run_backend_event_monitoring(std::shared_ptr<shell::AppHandle> app,
                                                          state::AppState state, BackendMonitorSettings settings = {});

}  // namespace tidewharf::gui::commands
