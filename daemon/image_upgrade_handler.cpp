/*
 * Runs one image-upgrade cycle each time the scheduler calls the handler. Each run gathers its
 * database, hosts, registry client and notifier afresh from the daemon's context, hands them to
 * the cycle, and turns the cycle's own errors into the scheduler's.
 */
#include "daemon/image_upgrade_handler.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/image_upgrade/cycle.hpp"
#include "core/notifier/relay.hpp"
#include "daemon/adapters/upgrade_hosts.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon {
namespace {

namespace iu = core::image_upgrade;

class ImageUpgradeCheckHandler final : public SchedulerTaskHandler {
 public:
  explicit ImageUpgradeCheckHandler(DaemonContext context) : context_(std::move(context)) {}

  boost::asio::awaitable<void> run(ipc::SchedulerTaskRecord, core::async::CancelToken cancel) override {
    // Checked first, so a run already cancelled builds neither a registry client nor a notifier.
    if (cancel.cancelled()) throw SchedulerHandlerError::cancelled();
    const auto& data_dir = context_.data_dir();
    iu::ImageUpgradeRunContext run{
        .db = context_.db(),
        .hosts = adapters::image_upgrade_host_env(context_),
        .registry = build_registry_http_client(),
        .cancel = cancel,
        .notifier = std::make_shared<core::notifier::NotificationDispatcher>(
            data_dir, std::make_shared<core::notifier::SystemNotificationRelay>(data_dir),
            context_.shared().notification_transports),
        .check = {},
    };
    // Holds the translated error until the catch block is left; it is thrown only after that.
    std::optional<SchedulerHandlerError> failed;
    try {
      auto cycle = iu::image_upgrade_run_cycle(std::move(run));
      co_await std::move(cycle);
    } catch (const iu::ImageUpgradeError& e) {
      // Only ImageUpgradeError is translated; any other exception passes to the scheduler as it
      // is.
      failed = e.kind() == iu::ImageUpgradeError::Kind::Cancelled
                   ? SchedulerHandlerError::cancelled()
                   : SchedulerHandlerError::failed(std::string("image upgrade check: ") + e.what());
    }
    if (failed) throw *failed;
  }

 private:
  DaemonContext context_;
};

}  // namespace

std::shared_ptr<const iu::RegistryDigestSource> build_registry_http_client() {
  return iu::registry_client_from_env();
}

std::shared_ptr<SchedulerTaskHandler> image_upgrade_check_handler(const DaemonContext& context) {
  // The handler keeps its own DaemonContext object, so the caller's reference need not outlive
  // this call.
  return std::make_shared<ImageUpgradeCheckHandler>(context);
}

}  // namespace tidewharf::daemon
