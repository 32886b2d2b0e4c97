#include "daemon/adapters/upgrade_hosts.hpp"

#include <utility>

#include "daemon/adapters/broker_hosts.hpp"
#include "daemon/adapters/host_resolution.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace iu = core::image_upgrade;

iu::HostObservation shared_observation(fleet::ObservationGuard guard) {
  return std::make_shared<fleet::ObservationGuard>(std::move(guard));
}

class DaemonUpgradeHosts final : public iu::ImageUpgradeHostEnv {
 public:
  explicit DaemonUpgradeHosts(DaemonContext daemon) : daemon_(std::move(daemon)) {}

  asio::awaitable<core::host_resolver::HostTarget> load_host_record_for_upgrade(std::string host_id) const override {
    auto op = adapters::load_host_record_for_upgrade(daemon_, std::move(host_id));
    co_return co_await std::move(op);
  }

  asio::awaitable<iu::UpgradeEngine> engine_client_for_upgrade(core::host_resolver::HostTarget record) const override {
    auto op = adapters::engine_client_for_upgrade(daemon_, std::move(record));
    GuardedEngine guarded = co_await std::move(op);
    co_return iu::UpgradeEngine{std::move(guarded.engine.engine), shared_observation(std::move(guarded.guard))};
  }

  asio::awaitable<iu::HostObservation> observe_host_for_upgrade(std::string host_id) const override {
    auto op = daemon_.shared().observation_broker.observe_host(std::move(host_id));
    fleet::ObservationGuard guard = co_await std::move(op);
    co_return shared_observation(std::move(guard));
  }

 private:
  DaemonContext daemon_;
};

}  // namespace

std::shared_ptr<const iu::ImageUpgradeHostEnv> image_upgrade_host_env(const DaemonContext& daemon) {
  return std::make_shared<DaemonUpgradeHosts>(daemon);
}

}  // namespace tidewharf::daemon::adapters
