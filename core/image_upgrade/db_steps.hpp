#pragma once

// The periodic run's database work, each step one job on the daemon's
// database worker. The reading steps give up their wait when the run is
// cancelled (the job itself still runs to its end on the worker, its answer
// dropped); the writing steps are always awaited to the end. Every step
// throws ImageUpgradeError: Cancelled, the work's own error, or Database
// "db worker: <text>" when the worker cannot run the job.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/cancel_token.hpp"
#include "core/image_upgrade/error.hpp"
#include "core/image_upgrade/records.hpp"
#include "core/image_upgrade/watch_records.hpp"
#include "ipc_types/image_transfer.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::core::image_upgrade {

using DbPool = std::shared_ptr<db::DbWorker>;

boost::asio::awaitable<std::vector<ImageUpgradeWatch>> load_watches_on_db(async::CancelToken cancel, DbPool pool);
boost::asio::awaitable<std::optional<ipc::RegistryCredentialParams>> load_registry_credentials_on_db(
    async::CancelToken cancel, DbPool pool, std::string image_ref);
boost::asio::awaitable<std::vector<std::string>> load_default_channels_on_db(async::CancelToken cancel, DbPool pool);

// The history row, the watch's last check and, for an image found up to
// date, its cleared notice cursor; no transaction, so what was written
// before a failure stays.
boost::asio::awaitable<void> record_check_result_on_db(DbPool pool, std::string watch_id, CheckOutcome outcome,
                                                       UtcTime checked_at);
// A credential lookup's answer, held for the watch it was made for: a
// failed lookup is that watch's outcome, not the run's end.
struct HeldCredential {
  std::optional<ipc::RegistryCredentialParams> credential;
  std::optional<std::string> error;
};
// The same recording, then, in the same job, the credential lookup of the
// next due watch's image: one trip to the worker serves both, still one
// after the other there. A failed recording ends the job before the lookup.
boost::asio::awaitable<HeldCredential> record_check_result_then_look_up_on_db(DbPool pool, std::string watch_id,
                                                                              CheckOutcome outcome, UtcTime checked_at,
                                                                              std::string next_image_ref);
boost::asio::awaitable<void> record_skipped_check_on_db(DbPool pool, std::string watch_id, UtcTime checked_at);
boost::asio::awaitable<void> mark_notified_on_db(DbPool pool, std::vector<PendingImageUpdate> items,
                                                 std::vector<std::string> delivered, UtcTime checked_at,
                                                 UtcTime notified_at);

// The step error of a worker that could not run a job.
ImageUpgradeError db_worker_failure(const std::exception& e);

}  // namespace tidewharf::core::image_upgrade
