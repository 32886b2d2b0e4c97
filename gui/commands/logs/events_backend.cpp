// The backend monitors: one per connection in the engine handle cache,
// recording its events in the event store, under a supervisor.

#include <limits>
#include <set>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/logs/events.hpp"
#include "gui/commands/random_race.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using BackendClock = std::chrono::steady_clock;

namespace {

std::shared_ptr<spdlog::logger> backend_log() { return platform::module_logger("tidewharf_lib::commands::events"); }

// `what` names the moment in the log line of a failed flush.
asio::awaitable<void> flush_backend_key(services::EventStorage& storage, const std::string& key, const char* what) {
  // A failed flush is logged and not passed on, so the monitor can still reconnect or leave the
  // registry.
  try {
    co_await storage.flush_host(key);
  } catch (const CommandError& e) {
    backend_log()->error("Failed to flush backend event storage {}: {}", what, e.what());
  }
}

// A failure to store is only logged, so the tunnels of an exited container are closed even when
// its event was not saved. The hook is awaited, so the monitor takes no further item until the
// closing is done.
asio::awaitable<void> handle_backend_event(services::EventStorage& storage, const std::string& key,
                                           const core::engine::EngineEventMessage& event,
                                           const BackendMonitorSettings& settings) {
  try {
    co_await storage.store_event(key, event);
  } catch (const CommandError& e) {
    backend_log()->error("Failed to persist docker event: {}", e.what());
  }
  std::optional<std::string> exited = exited_container_id(event);
  if (exited && settings.close_tunnels) co_await settings.close_tunnels(*exited);
}

}  // namespace

// The action must match exactly: "die" with an actor id gives that id, while "start" or an event
// without an action gives none. Killing a container can report both "kill" and "die", and each
// gives the id, so the hook must cope with repeated calls for one container.
std::optional<std::string> exited_container_id(const core::engine::EngineEventMessage& event) {
  if (event.type != "container" || !event.action) return std::nullopt;
  const std::string& action = *event.action;
  if (action != "die" && action != "destroy" && action != "stop" && action != "kill") return std::nullopt;
  if (!event.actor || !event.actor->id) return std::nullopt;
  return *event.actor->id;
}

// Each round of the outer loop looks up the engine handle, follows one subscription and then waits
// before reconnecting; the inner loop runs until a stop, the end of the subscription or a failed
// ping. The breaks out of the outer loop all lead to the unregistering at the end.
asio::awaitable<void> engine_events_monitor(state::AppState state, std::string connection_key,
                                            core::streaming::CancelReceiver stop, streams::StreamKey key,
                                            std::uint64_t registration, BackendMonitorSettings settings) {
  // The reference stays valid across suspensions because the coroutine holds its own copy of
  // state, which shares ownership of the storage.
  services::EventStorage& storage = *state.event_storage;
  auto executor = co_await asio::this_coro::executor;
  std::uint32_t reconnects = 0;
  for (;;) {
    // Asked anew in each round, so a handle replaced in the cache is picked up at the next
    // reconnect. A key that has left the cache is noticed here only after the current subscription
    // has ended.
    std::optional<core::engine::EngineClient> engine = state.docker_handles->cached(connection_key);
    if (!engine) {
      co_await flush_backend_key(storage, connection_key, "on host removal");
      backend_log()->info("Backend docker events monitor stopped for removed host {}", connection_key);
      break;
    }
    bool stopped = false;
    {
      // The enclosing block destroys the subscription before the backoff wait, so its reader is
      // told to stop before the monitor sleeps.
      EventSubscription subscription(*engine, {});
      BackendClock::time_point last_activity = BackendClock::now();
      for (bool following = true; following;) {
        asio::steady_timer timer(executor, settings.watch.heartbeat);
        auto woke = co_await race_in_random_order(
            stop.wait(), race_in_random_order(subscription.next(), timer.async_wait(asio::use_awaitable)));
        // Index 0 of the outer race is the stop signal. Index 1 holds the inner race, whose own
        // index tells an item (0) from the heartbeat timer (1).
        auto* source = std::get_if<1>(&woke);
        if (!source) {
          co_await flush_backend_key(storage, connection_key, "on shutdown");
          backend_log()->info("Backend docker events monitoring stopped for {}", connection_key);
          stopped = true;
          following = false;
        } else if (source->index() == 0) {
          SubscriptionItem item = std::get<0>(std::move(*source));
          // Any item counts as activity. An error item does nothing more, and the loop waits for
          // what follows it.
          last_activity = BackendClock::now();
          if (item.kind == SubscriptionItem::Kind::Event) {
            co_await handle_backend_event(storage, connection_key, *item.event, settings);
          } else if (item.kind == SubscriptionItem::Kind::End) {
            co_await flush_backend_key(storage, connection_key, "on close");
            following = false;
          }
        } else if (BackendClock::now() - last_activity >= settings.watch.heartbeat &&
                   !co_await engine_ping_within(*engine, settings.watch.ping_timeout)) {
          // Unlike a closed subscription, a failed ping leads to the reconnect without flushing
          // the key.
          backend_log()->error("Backend heartbeat ping failed for host {}", connection_key);
          following = false;
        }
      }
    }
    if (stopped) break;
    // The count is not reset by a good connection, so with the default timings every wait from the
    // sixth on is 30 seconds, however long the engine was reachable in between.
    if (reconnects < std::numeric_limits<std::uint32_t>::max()) ++reconnects;
    asio::steady_timer wait(executor, reconnect_delay(reconnects, settings.watch));
    // The wait is raced against the stop signal, so stopping a monitor need not sit out a backoff
    // of up to 30 seconds by default.
    auto woke = co_await race_in_random_order(stop.wait(), wait.async_wait(asio::use_awaitable));
    if (woke.index() == 0) {
      co_await flush_backend_key(storage, connection_key, "on reconnect shutdown");
      break;
    }
  }
  // The number names this monitor's own registration, as the key alone may by now belong to a
  // later monitor of the same connection.
  co_await state.stream_registry->unregister_stream(key, registration);
}

asio::awaitable<void> ensure_backend_event_storage(const shell::AppHandle& app,
                                                   const std::shared_ptr<services::EventStorage>& storage) {
  // Runs once for the supervisor and again for every monitor started, so both storage calls must
  // bear repetition. The folder is settled first, so the flush task does not start when that
  // fails.
  std::filesystem::path folder = services::event_storage_dir(app);
  co_await storage->ensure_folder(std::move(folder));
  storage->start_flush_task(co_await asio::this_coro::executor);
}

asio::awaitable<void> start_backend_events_monitor(const shell::AppHandle& app, const state::AppState& state,
                                                   const std::string& connection_key,
                                                   const BackendMonitorSettings& settings) {
  co_await ensure_backend_event_storage(app, state.event_storage);
  auto executor = co_await asio::this_coro::executor;
  streams::StreamKey key = streams::build_stream_key("events-backend", connection_key);
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  // Registering comes before spawning because the monitor needs the number to leave the registry.
  // The registry keeps the sender of the stop signal and the monitor gets the receiver.
  const std::uint64_t registration = co_await state.stream_registry->register_stream(key, std::move(stop.sender));
  state.stream_registry->spawn_task(
      executor, engine_events_monitor(state, connection_key, std::move(stop.receiver), key, registration, settings),
      "backend events monitor " + connection_key);
}

asio::awaitable<void> run_backend_event_monitoring(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                                   BackendMonitorSettings settings) {
  try {
    co_await ensure_backend_event_storage(*app, state.event_storage);
  } catch (const CommandError& e) {
    backend_log()->error("Failed to initialize backend event storage: {}", e.what());
    co_return;
  }
  // The keys whose monitors were started; each pass compares them with the keys now in the engine
  // handle cache.
  std::set<std::string> monitored;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  BackendClock::time_point due = BackendClock::now();
  for (;;) {
    std::vector<std::string> keys = state.docker_handles->keys();
    const std::set<std::string> current(keys.begin(), keys.end());
    HostSetChanges changes = host_set_changes(monitored, current);
    for (const std::string& key : changes.to_stop) {
      co_await state.stream_registry->cancel_stream(streams::build_stream_key("events-backend", key));
      monitored.erase(key);
    }
    for (const std::string& key : changes.to_start) {
      try {
        co_await start_backend_events_monitor(*app, state, key, settings);
        // Reached only when the start succeeded, so a key whose start failed is not remembered and
        // is tried again on the next pass.
        monitored.insert(key);
      } catch (const CommandError& e) {
        backend_log()->error("Failed to start backend docker events monitor: {}", e.what());
      }
    }
    // Counted from the previous due time, not from now, so the length of a pass does not shift the
    // schedule. With a period of 5 seconds, a pass from 0 to 7 finds its due time of 5 already
    // past and the next pass starts at once.
    due += settings.pass_period;
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace tidewharf::gui::commands
