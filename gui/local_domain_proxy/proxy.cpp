#include "gui/local_domain_proxy/proxy.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/blocking.hpp"
#include "core/async/exception_text.hpp"
#include "core/async/failure_of.hpp"
#include "core/rpc/descriptor_budget.hpp"
#include "core/rpc/server_task.hpp"
#include "gui/local_domain_proxy/connections.hpp"
#include "gui/local_domain_proxy/handler.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::local_domain_proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using core::local_domain::LocalDomainRuntimeDiagnostic;
using core::local_domain::LocalDomainRuntimeState;
using local_domain_listener::ListenerErrorKind;
using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

constexpr std::chrono::milliseconds kStopWait{500};

void proxy_state_warn(const std::string& text) {
  platform::module_logger("tidewharf_lib::local_domain_proxy")->warn("{}", text);
}

}  // namespace

// A value that only ever turns true, watched by each server through its own
// receiver; a receiver wakes once the value is true or the sender is gone.
class ShutdownChannel {
 public:
  struct Receiver {
    explicit Receiver(asio::any_io_executor executor) : wake(std::move(executor), 1) {}
    Wake wake;
  };

  std::shared_ptr<Receiver> subscribe(asio::any_io_executor executor) {
    auto receiver = std::make_shared<Receiver>(std::move(executor));
    std::lock_guard lock(mutex_);
    if (done_) receiver->wake.try_send(boost::system::error_code{});
    receivers_.push_back(receiver);
    return receiver;
  }
  // False when no receiver is left.
  bool send_true() { return wake_all(); }
  ~ShutdownChannel() { wake_all(); }

 private:
  bool wake_all() {
    std::lock_guard lock(mutex_);
    done_ = true;
    bool any = false;
    for (auto& weak : receivers_) {
      if (auto receiver = weak.lock()) {
        receiver->wake.try_send(boost::system::error_code{});
        any = true;
      }
    }
    return any;
  }
  std::mutex mutex_;
  bool done_ = false;
  std::vector<std::weak_ptr<Receiver>> receivers_;
};

// The handle of the server task: awaited with a limit, aborted by
// cancellation.
struct ServerTask {
  explicit ServerTask(asio::any_io_executor executor) : ended(std::move(executor), 1) {}
  std::mutex mutex;
  bool finished = false;
  std::optional<std::string> error;  // the error text the task returned
  std::exception_ptr failure;        // it threw
  bool cancelled = false;
  Wake ended;
  asio::cancellation_signal abort;

  bool is_finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
};

namespace {

asio::awaitable<void> proxy_shutdown_signal(std::shared_ptr<ShutdownChannel::Receiver> receiver) {
  auto waiting = receiver->wake.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(waiting);
}

// The error text a server ended with; none after a stop.
asio::awaitable<std::optional<std::string>> serve_one_family(
    int fd, std::shared_ptr<const core::rpc::StreamHandler> handler,
    std::shared_ptr<ShutdownChannel::Receiver> receiver, const char* prefix, core::rpc::ServerBounds bounds,
    std::shared_ptr<core::rpc::PendingConnections> pending, std::shared_ptr<core::rpc::DescriptorBudget> budget) {
  core::rpc::StopWait stop = [receiver] { return proxy_shutdown_signal(receiver); };
  auto serving = core::rpc::serve_stream_handler(fd, std::move(handler), std::move(stop), {}, bounds,
                                                 std::move(pending), std::move(budget));
  const boost::system::error_code ec = co_await std::move(serving);
  if (ec) co_return std::string(prefix) + ec.message();
  co_return std::nullopt;
}

using ServerEnd = asio::experimental::concurrent_channel<void(boost::system::error_code, int, std::optional<std::string>)>;

asio::awaitable<std::optional<std::string>> run_proxy_server_task(
    std::shared_ptr<local_domain_listener::BoundListeners> bound,
    std::shared_ptr<const core::rpc::StreamHandler> handler, std::shared_ptr<ShutdownChannel::Receiver> first,
    std::shared_ptr<ShutdownChannel::Receiver> second, core::rpc::ServerBounds bounds,
    std::shared_ptr<core::rpc::DescriptorBudget> budget) {
  auto executor = co_await asio::this_coro::executor;
  const auto fds = bound->release();
  // One cap and one descriptor budget for both families: flooding both
  // holds no more connections than flooding one.
  auto pending = core::rpc::shared_pending_connections(bounds.pending_connections);
  auto ends = std::make_shared<ServerEnd>(executor, 2);
  const std::array<const char*, 2> prefixes{"Local Domain IPv4 proxy server failed: ",
                                            "Local Domain IPv6 proxy server failed: "};
  const std::array<int, 2> listeners{fds.first, fds.second};
  const std::array<std::shared_ptr<ShutdownChannel::Receiver>, 2> receivers{first, second};
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(executor,
                   serve_one_family(listeners[i], handler, receivers[i], prefixes[i], bounds, pending, budget),
                   [ends, i, prefixes](std::exception_ptr failure, std::optional<std::string> error) {
                     if (failure && !error) error = std::string(prefixes[i]) + core::async::exception_text(failure);
                     ends->try_send(boost::system::error_code{}, i, std::move(error));
                   });
  }
  std::optional<std::string> result;
  try {
    for (int ended = 0; ended < 2; ++ended) {
      auto receiving = ends->async_receive(asio::use_awaitable);
      auto [which, error] = co_await std::move(receiving);
      if (error && !result) {
        result = std::move(error);
        // The other one stops at once: its listener closes, its idle
        // connections with it.
        receivers[1 - which]->wake.try_send(boost::system::error_code{});
      }
    }
  } catch (const boost::system::system_error&) {
    // This task is aborted: both servers go with it, and the abort goes on.
    for (const auto& receiver : receivers) receiver->wake.try_send(boost::system::error_code{});
    throw;
  }
  bound->cleanup.run();
  co_return result;
}

void report_proxy_task_outcome(ServerTask& task) {
  std::lock_guard lock(task.mutex);
  if (task.failure) {
    proxy_state_warn("Local Domain proxy server task failed: " + core::async::exception_text(task.failure));
  } else if (task.error) {
    proxy_state_warn(*task.error);
  }
}

// True when the task ended within the limit.
asio::awaitable<bool> await_server_task(ServerTask& task, std::chrono::milliseconds limit) {
  if (task.is_finished()) co_return true;
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, limit);
  auto ended = task.ended.async_receive(asio::as_tuple(asio::use_awaitable));
  auto timed = deadline.async_wait(asio::as_tuple(asio::use_awaitable));
  co_await (std::move(ended) || std::move(timed));
  co_return task.is_finished();
}

asio::awaitable<void> wait_for_proxy_connections(ProxyConnections& connections) {
  connections.close_and_abort();
  auto waiting = connections.wait_empty(kStopWait);
  if (!co_await std::move(waiting)) proxy_state_warn("Timed out waiting for Local Domain proxy connections to stop");
}

void set_failure(ProxyState& state, std::uint16_t port, LocalDomainRuntimeDiagnostic diagnostic,
                 LocalDomainRuntimeState runtime) {
  state.port = port;
  state.diagnostic = diagnostic;
  state.runtime = runtime;
}

}  // namespace

std::size_t proxy_descriptor_budget(std::size_t limit) {
  return std::clamp(limit / 4, kProxyDescriptorBudgetFloor, kProxyDescriptorBudgetCap);
}

LocalDomainProxy::LocalDomainProxy(std::shared_ptr<local_domain_listener::ListenerPlatform> p)
    : platform(std::move(p)),
      adopt(local_domain_listener::adopt_listeners),
      state(std::make_shared<LockedProxyState>()),
      target_source(std::make_shared<TargetSourceSlot>()) {
  state->value.port = platform->port();
}

asio::awaitable<void> stop_local_domain_proxy(const local_domain_listener::ListenerPlatform& platform,
                                              ProxyState& state) {
  if (state.server) {
    RunningProxy running = std::move(*state.server);
    state.server.reset();
    if (!running.shutdown->send_true()) {
      proxy_state_warn("Local Domain proxy server stopped before shutdown was requested");
    }
    co_await wait_for_proxy_connections(*running.connections);
    if (co_await await_server_task(*running.task, kStopWait)) {
      report_proxy_task_outcome(*running.task);
    } else {
      proxy_state_warn("Local Domain proxy graceful shutdown timed out; aborting server");
      running.task->abort.emit(asio::cancellation_type::terminal);
      if (co_await await_server_task(*running.task, kStopWait)) {
        report_proxy_task_outcome(*running.task);
      } else {
        proxy_state_warn("Timed out waiting for aborted Local Domain proxy server");
      }
    }
  }
  state.port = platform.port();
  state.diagnostic.reset();
  state.runtime = LocalDomainRuntimeState::Idle;
}

asio::awaitable<void> shutdown_local_domain_proxy(LocalDomainProxy& proxy) {
  auto guard = co_await proxy.state->mutex.lock();
  co_await stop_local_domain_proxy(*proxy.platform, proxy.state->value);
}

asio::awaitable<void> reap_finished_proxy(ProxyState& state) {
  if (!state.server || !state.server->task->is_finished()) co_return;
  RunningProxy running = std::move(*state.server);
  state.server.reset();
  co_await wait_for_proxy_connections(*running.connections);
  std::string reason = "Local Domain proxy server stopped unexpectedly";
  {
    std::lock_guard lock(running.task->mutex);
    if (running.task->failure) {
      reason = "Local Domain proxy server task failed: " + core::async::exception_text(running.task->failure);
    } else if (running.task->error) {
      reason = *running.task->error;
    }
  }
  proxy_state_warn(reason);
  state.diagnostic = LocalDomainRuntimeDiagnostic::ListenerFailure;
  state.runtime = LocalDomainRuntimeState::RuntimeError;
}

asio::awaitable<void> start_local_domain_proxy(LocalDomainProxy& proxy,
                                               std::shared_ptr<core::local_domain::LocalDomainRegistry> registry) {
  auto guard = co_await proxy.state->mutex.lock();
  ProxyState& state = proxy.state->value;
  const local_domain_listener::ListenerPlatform& platform = *proxy.platform;
  if (!co_await registry->has_ready_records()) {
    co_await stop_local_domain_proxy(platform, state);
    co_return;
  }
  co_await reap_finished_proxy(state);
  const local_domain_listener::SetupStateOrError setup = platform.setup_state();
  if (const auto* kind = std::get_if<ListenerErrorKind>(&setup)) {
    co_await stop_local_domain_proxy(platform, state);
    const auto shown = local_domain_listener::listener_failure_state(*kind);
    set_failure(state, platform.port(), shown.diagnostic, shown.runtime);
    co_return;
  }
  const auto setup_state = std::get<core::local_domain::LocalDomainSetupState>(setup);
  if (setup_state != core::local_domain::LocalDomainSetupState::NotRequired &&
      setup_state != core::local_domain::LocalDomainSetupState::Ready) {
    co_await stop_local_domain_proxy(platform, state);
    co_return;
  }
  if (state.server) co_return;
  state.port = platform.port();
  state.diagnostic.reset();
  state.runtime = LocalDomainRuntimeState::Starting;

  std::optional<local_domain_listener::AcquireResult> acquired;
  try {
    auto acquiring = core::async::run_blocking([platform = proxy.platform] { return platform->acquire_listeners(); });
    acquired.emplace(co_await std::move(acquiring));
  } catch (const std::exception& e) {
    proxy_state_warn(std::string("Local Domain listener acquisition task failed: ") + e.what());
  }
  if (!acquired) {
    set_failure(state, platform.port(), LocalDomainRuntimeDiagnostic::ListenerFailure,
                LocalDomainRuntimeState::RuntimeError);
    co_return;
  }
  if (const auto* kind = std::get_if<ListenerErrorKind>(&*acquired)) {
    const auto shown = local_domain_listener::listener_failure_state(*kind);
    set_failure(state, platform.port(), shown.diagnostic, shown.runtime);
    co_return;
  }
  auto adopted = proxy.adopt(std::move(std::get<local_domain_listener::AcquiredListeners>(*acquired)));
  acquired.reset();
  if (const auto* text = std::get_if<std::string>(&adopted)) {
    proxy_state_warn("Local Domain listener setup failed: " + *text);
    set_failure(state, platform.port(), LocalDomainRuntimeDiagnostic::ListenerFailure,
                LocalDomainRuntimeState::RuntimeError);
    co_return;
  }
  auto bound = std::make_shared<local_domain_listener::BoundListeners>(
      std::move(std::get<local_domain_listener::BoundListeners>(adopted)));

  auto executor = co_await asio::this_coro::executor;
  auto shutdown = std::make_shared<ShutdownChannel>();
  auto connections = std::make_shared<ProxyConnections>(executor);
  const std::size_t descriptors =
      proxy.descriptor_budget.value_or(proxy_descriptor_budget(platform::descriptor_limit()));
  auto budget = core::rpc::DescriptorBudget::make(descriptors, kProxyConnectionDescriptors);
  LocalDomainProxyContext context{
      registry, proxy.target_source, connections, budget, {bound->ipv4_port, bound->ipv6_port}};
  auto handler = std::make_shared<const core::rpc::StreamHandler>(
      [context](core::rpc::StreamExchange& exchange) { return proxy_local_domain_request(context, exchange); });
  auto task = std::make_shared<ServerTask>(executor);
  asio::co_spawn(executor,
                 run_proxy_server_task(bound, handler, shutdown->subscribe(executor), shutdown->subscribe(executor),
                                       proxy.bounds, budget),
                 asio::bind_cancellation_slot(
                     task->abort.slot(), [task](std::exception_ptr failure, std::optional<std::string> error) {
                       {
                         std::lock_guard lock(task->mutex);
                         task->finished = true;
                         task->error = std::move(error);
                         task->failure = failure;
                         task->cancelled = core::async::is_cancellation(failure);
                         if (task->cancelled) task->failure = nullptr;  // an abort is not a failure
                       }
                       task->ended.try_send(boost::system::error_code{});
                     }));
  state.server = RunningProxy{shutdown, task, connections, budget};
  state.port = bound->ipv4_port;
  state.diagnostic.reset();
  state.runtime = LocalDomainRuntimeState::Listening;
}

}  // namespace tidewharf::gui::local_domain_proxy
