#pragma once

// The daemon's periodic image-upgrade run: every enabled watch checked in
// turn against its registry and recorded, then the upgrades not announced
// yet sent as one notice per host to the default notification channels.
// One step at a time; every database step is a job on the daemon's
// database worker.

#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/image_upgrade/checker.hpp"
#include "core/image_upgrade/db_steps.hpp"
#include "core/image_upgrade/host_env.hpp"
#include "core/image_upgrade/registry.hpp"
#include "core/notifier/transports.hpp"

namespace tidewharf::core::image_upgrade {

// The check of one watch on its host (check_watch unless a test gives its
// own).
using WatchCheck = std::function<boost::asio::awaitable<CheckOutcome>(
    const ImageUpgradeWatch&, const CheckHost&, std::optional<ipc::RegistryCredentialParams>, RemoteDigestMemo&)>;

struct ImageUpgradeRunContext {
  DbPool db;
  std::shared_ptr<const ImageUpgradeHostEnv> hosts;
  std::shared_ptr<const RegistryDigestSource> registry;
  // Cancelling it stops the run at its next step.
  async::CancelToken cancel;
  // The channels' lookup and delivery, the system channel's relay included.
  std::shared_ptr<const notifier::NotificationDispatcher> notifier;
  // Empty: check_watch over `registry`.
  WatchCheck check;
};

// Succeeds, also when cancelled after something was recorded (what was
// done stands); throws ImageUpgradeError otherwise, Cancelled for a run
// stopped before it recorded anything.
boost::asio::awaitable<void> image_upgrade_run_cycle(ImageUpgradeRunContext context);

// Whether a cancelled run stops here: false while the token is not
// cancelled; true after progress; throws ImageUpgradeError Cancelled when
// nothing was recorded yet.
bool run_stops_here(const async::CancelToken& cancel, bool progress);
// A raced step lost to the cancellation: throws Cancelled without progress.
void end_cancelled_run(bool progress);

}  // namespace tidewharf::core::image_upgrade
