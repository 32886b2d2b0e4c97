/*
 * Sends a message for each host to the channels one after another and records in the database how
 * it went. The channel list is loaded once; then each batch is formatted, passed through
 * deliver_to_channel for every channel, and marked before the next batch starts. Database worker
 * and notifier errors on a channel become a ChannelDelivery, so one broken channel does not keep
 * the others from being tried. Errors while loading the channels or marking a batch go to the
 * caller, except a cancellation during the load, which ends the run quietly.
 */
#include "core/image_upgrade/announce.hpp"

#include <optional>
#include <utility>

#include "core/db/worker.hpp"
#include "core/image_upgrade/notify.hpp"
#include "core/notifier/channels.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;

namespace {

std::shared_ptr<spdlog::logger> runner_log() { return platform::module_logger("tidewharf_core::image_upgrade::runner"); }

// Skipped counts neither as delivered nor as failed when a batch is summed up.
struct ChannelDelivery {
  enum class Kind { Delivered, Skipped, Failed };
  Kind kind = Kind::Failed;
  std::string reason;
};

// One channel, awaited to its end: the lookup on the database worker, then
// the system relay or the service's requests.
asio::awaitable<ChannelDelivery> deliver_to_channel(const ImageUpgradeRunContext& context,
                                                    const std::string& channel_id, const std::string& title,
                                                    const std::string& body) {
  std::optional<notifier::NotificationTarget> target;
  std::optional<ImageUpgradeError> failure;
  try {
    // The job carries its own copies of the notifier handle and the id, so it refers to nothing in
    // this coroutine's frame.
    auto lookup = context.db->run([notifier = context.notifier, id = channel_id](SQLite::Database& db) {
      return notifier->prepare(db, id);
    });
    target.emplace(co_await std::move(lookup));
  } catch (const db::DbWorkerError& e) {
    failure = db_worker_failure(e);
  } catch (const notifier::NotifierError& e) {
    failure = ImageUpgradeError::notifier(e.what());
  }
  if (failure) co_return ChannelDelivery{ChannelDelivery::Kind::Failed, failure->what()};

  std::optional<notifier::DeliveryOutcome> outcome;
  try {
    auto sent = context.notifier->dispatch(std::move(*target), title, body);
    outcome.emplace(co_await std::move(sent));
  } catch (const notifier::NotifierError& e) {
    failure = ImageUpgradeError::notifier(e.what());
  }
  if (failure) co_return ChannelDelivery{ChannelDelivery::Kind::Failed, failure->what()};
  if (std::holds_alternative<notifier::Delivered>(*outcome)) co_return ChannelDelivery{ChannelDelivery::Kind::Delivered, ""};
  const auto* skipped = std::get_if<notifier::Skipped>(&*outcome);
  if (skipped) co_return ChannelDelivery{ChannelDelivery::Kind::Skipped, skipped->reason};
  // Delivered and Skipped are ruled out by now, so std::get expects Failed here.
  co_return ChannelDelivery{ChannelDelivery::Kind::Failed, std::get<notifier::Failed>(*outcome).reason};
}

// The separator depends on the text so far: "a" and "b" give "a, b", and an empty list gives "".
std::string joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const auto& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

}  // namespace

// The batches are owned by the coroutine, but context, labels and progress are references, so the
// caller must keep them alive until it has finished.
asio::awaitable<void> announce_pending_updates(const ImageUpgradeRunContext& context, PendingBatches batches,
                                               const std::map<std::string, std::string>& labels,
                                               UtcTime checked_at, bool& progress) {
  std::optional<std::vector<std::string>> loaded;
  try {
    auto load = load_default_channels_on_db(context.cancel, context.db);
    loaded.emplace(co_await std::move(load));
  } catch (const ImageUpgradeError& e) {
    // A cancellation leaves `loaded` empty and is handled below; any other kind goes on to the
    // caller.
    if (e.kind() != ImageUpgradeError::Kind::Cancelled) throw;
  }
  if (!loaded) {
    end_cancelled_run(progress);
    co_return;
  }
  std::vector<std::string> channels = std::move(*loaded);
  // With this fallback every batch has at least one channel to try.
  if (channels.empty()) channels.emplace_back(notifier::kSystemChannelId);

  const auto log = runner_log();
  for (auto batch = batches.begin(); batch != batches.end(); ++batch) {
    // Asked between batches only: once begun, a batch is offered to all its channels and marked,
    // so no notice goes out unrecorded because of a cancellation seen here.
    if (run_stops_here(context.cancel, progress)) co_return;
    const std::string& host_id = batch->first;
    const std::vector<PendingImageUpdate>& items = batch->second;
    const auto label = labels.find(host_id);
    const auto message = format_image_update_message(items, label != labels.end() ? label->second : host_id);

    bool delivered = false;
    std::vector<std::string> failed;
    for (const auto& channel : channels) {
      auto attempt = deliver_to_channel(context, channel, message.first, message.second);
      const ChannelDelivery outcome = co_await std::move(attempt);
      if (outcome.kind == ChannelDelivery::Kind::Delivered) {
        delivered = true;
      } else if (outcome.kind == ChannelDelivery::Kind::Skipped) {
        log->warn("image_upgrade dispatch skipped for host {} channel {}: {}", host_id, channel, outcome.reason);
      } else {
        failed.push_back(channel);
        log->warn("image_upgrade dispatch failed for host {} channel {}: {}", host_id, channel, outcome.reason);
      }
    }
    // One delivery is enough for the batch. With three channels, one delivered, one skipped and
    // one failed, this logs "1/3 channels failed"; with none delivered, only the lines per channel
    // appear.
    if (delivered && !failed.empty()) {
      log->warn(
          "image_upgrade partial delivery for host {}: {}/{} channels failed ({}); batch marked delivered via "
          "remaining channels",
          host_id, failed.size(), channels.size(), joined(failed));
    }
    // All of the host's items or none. The marking below also runs with an empty list, so a batch
    // that reached nobody is recorded too.
    std::vector<std::string> delivered_ids;
    if (delivered) {
      for (const auto& item : items) delivered_ids.push_back(item.watch_id);
    }
    auto mark = mark_notified_on_db(context.db, items, std::move(delivered_ids), checked_at, scheduler::system_utc_now());
    co_await std::move(mark);
    // Set only after the marking has returned; if that throws, the flag keeps its earlier value.
    progress = true;
  }
}

}  // namespace tidewharf::core::image_upgrade
