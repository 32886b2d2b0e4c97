#include "daemon/sampler_worker.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "daemon/adapters/broker_hosts.hpp"
#include "daemon/alerts_worker.hpp"
#include "daemon/run_daemon.hpp"

#include <spdlog/spdlog.h>

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace ts = core::time_series;

class DaemonSampleHosts final : public ts::HostContextProvider {
 public:
  explicit DaemonSampleHosts(DaemonContext context) : context_(std::move(context)) {}
  asio::awaitable<std::optional<ts::SampledHost>> host_context(core::host_resolver::HostTarget target) override {
    auto reserving = adapters::engine_client_for_sampler(context_, std::move(target));
    auto guarded = co_await std::move(reserving);
    if (!guarded) co_return std::nullopt;
    co_return ts::SampledHost{guarded->engine.engine, std::make_shared<fleet::ObservationGuard>(std::move(guarded->guard))};
  }

 private:
  DaemonContext context_;
};

class SamplerWorker final : public BackgroundWorker {
 public:
  SamplerWorker(const WorkerStart& start, ts::SamplerDeps deps) : done_(std::make_shared<Done>(start.executor, 1)) {
    asio::co_spawn(start.executor, ts::run_time_series_sampler(std::move(deps), stop_),
                   [done = done_](std::exception_ptr failure) { done->try_send(boost::system::error_code{}, failure); });
  }
  void request_stop() override { stop_.cancel(); }
  asio::awaitable<void> join() override {
    auto [ec, failure] = co_await done_->async_receive(asio::as_tuple(asio::use_awaitable));
    (void)ec;
    if (!failure) co_return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      runtime_logger()->warn("message=time-series sampler shutdown error={}", e.what());
    }
  }

 private:
  using Done = asio::experimental::concurrent_channel<void(boost::system::error_code, std::exception_ptr)>;
  core::async::CancelToken stop_;
  std::shared_ptr<Done> done_;
};

}  // namespace

std::shared_ptr<ts::HostContextProvider> daemon_sample_hosts(const DaemonContext& context) {
  return std::make_shared<DaemonSampleHosts>(clone_daemon_context(context));
}

WorkerFactory sampler_worker_factory() {
  return [](const WorkerStart& start) -> std::unique_ptr<BackgroundWorker> {
    ts::SamplerConfig config;
    try {
      config = ts::sampler_config_from_env();
    } catch (const ts::SamplerConfigError& e) {
      runtime_logger()->warn("message=time-series sampler config invalid, using defaults error={}", e.what());
    }
    if (config.disabled) return nullptr;
    ts::SamplerDeps deps{.hosts = daemon_sample_hosts(start.context),
                         .db = start.context.db(),
                         .data_dir = start.context.data_dir(),
                         .config = config,
                         .evaluator = start.alert_engine ? start.alert_engine->threshold : nullptr};
    return std::make_unique<SamplerWorker>(start, std::move(deps));
  };
}

}  // namespace tidewharf::daemon
