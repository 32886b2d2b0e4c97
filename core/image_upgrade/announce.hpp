#pragma once

// The end of a run that found new upgrades: per host one notice to every
// default channel ("system-default" alone when none is set), then each
// item's history row marked with whether it went out, and the notice cursor
// of the delivered ones moved on. A batch that no channel took is sent
// again by the next run.

#include <map>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/image_upgrade/cycle.hpp"

namespace tidewharf::core::image_upgrade {

// Host id to its run's updates, in watch order.
using PendingBatches = std::map<std::string, std::vector<PendingImageUpdate>>;

// `labels`: host id to the label a notice names it by (the id when
// missing). `progress` is the run's, set once a batch is marked. Throws
// ImageUpgradeError.
boost::asio::awaitable<void> announce_pending_updates(const ImageUpgradeRunContext& context, PendingBatches batches,
                                                      const std::map<std::string, std::string>& labels,
                                                      UtcTime checked_at, bool& progress);

}  // namespace tidewharf::core::image_upgrade
