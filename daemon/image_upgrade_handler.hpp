#pragma once

// The scheduler's handler of "image_upgrade_check": one image-upgrade run
// over the daemon's database, hosts and notification channels.

#include <memory>

#include "core/image_upgrade/registry.hpp"
#include "daemon/scheduler_handlers.hpp"

namespace tidewharf::daemon {

// The registries' client: 30 s per request, redirects only to https, and
// the bundle of SSL_CERT_FILE trusted in place of the system's when set.
std::shared_ptr<const core::image_upgrade::RegistryDigestSource> build_registry_http_client();

// A run that was cancelled before it started does nothing; a cycle stopped
// by cancellation is "handler cancelled"; any other failure is "image
// upgrade check: <error>".
std::shared_ptr<SchedulerTaskHandler> image_upgrade_check_handler(const DaemonContext& context);

}  // namespace tidewharf::daemon
