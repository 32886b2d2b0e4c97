/*
 * Serves the notification-channel requests, storing channels through the database worker and
 * sending test messages from the coroutine. The worker job answers a variant: finished JSON for
 * list, create, update and delete, or a resolved target for a test. JSON is returned at once,
 * while a target goes on to the dispatcher, whose secret store the job has also used. Worker,
 * notifier and delivery failures all leave as API errors.
 */
#include "daemon/adapters/notifications.hpp"

#include <SQLiteCpp/Database.h>

#include "core/db/worker.hpp"
#include "core/notifier/channels.hpp"
#include "core/notifier/relay.hpp"
#include "core/notifier/transports.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace notifier = core::notifier;
using core::rpc::NotificationRpcRequest;
using core::rpc::RpcDispatchError;
using Json = nlohmann::json;

constexpr const char* kTestTitle = "Tidewharf test";
constexpr const char* kTestBody = "Homelab notifications are working";

Json channel_list(const std::vector<ipc::NotificationChannelRecord>& channels) {
  Json out = Json::array();
  for (const auto& c : channels) out.push_back(ipc::serialize_notification_channel(c));
  return out;
}

// One channel operation on the worker; a test answers its target instead.
using ChannelAnswer = std::variant<Json, notifier::NotificationTarget>;

// The variant's type tells the caller whether work remains: Json is the final reply, a
// NotificationTarget still has to be sent.
ChannelAnswer run_channel_operation(SQLite::Database& db, const notifier::NotificationSecretStore& store,
                                    NotificationRpcRequest request) {
  return std::visit(
      [&](auto& r) -> ChannelAnswer {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, NotificationRpcRequest::List>) {
          return channel_list(notifier::select_notification_channels(db));
        } else if constexpr (std::is_same_v<R, NotificationRpcRequest::Create>) {
          // Create and update share one upsert; no id here means a new channel, while the update
          // branch passes the id of the existing one.
          return ipc::serialize_notification_channel(
              notifier::upsert_notification_channel(db, store, std::nullopt, r.params.name, r.params.url, r.params.enabled));
        } else if constexpr (std::is_same_v<R, NotificationRpcRequest::Update>) {
          return ipc::serialize_notification_channel(
              notifier::upsert_notification_channel(db, store, r.params.id, r.params.name, r.params.url, r.params.enabled));
        } else if constexpr (std::is_same_v<R, NotificationRpcRequest::Delete>) {
          notifier::delete_notification_channel_row(db, store, r.params.channel_id);
          // Spelled as Json so that the variant holds a JSON null, which the caller returns as a
          // finished answer.
          return Json(nullptr);
        } else {
          // Only looks the target up; the delivery happens after the job, so it does not hold up
          // the database worker.
          return notifier::resolve_notification_target(db, store, r.params.channel_id);
        }
      },
      request.value);
}

}  // namespace

asio::awaitable<Json> dispatch_notifications(const DaemonContext& daemon, NotificationRpcRequest request) {
  const auto data_dir = daemon.data_dir();
  const auto settings = daemon.shared().notification_transports;
  notifier::NotificationDispatcher dispatcher(data_dir, std::make_shared<notifier::SystemNotificationRelay>(data_dir),
                                              settings);
  try {
    // Declared outside the inner try because the delivery below still needs it once the worker
    // part is over.
    ChannelAnswer answer;
    // The inner try covers the database step alone, so the "notification db worker: " prefix never
    // lands on a delivery failure. A NotifierError from the job passes through to the outer
    // handler.
    try {
      if (!daemon.db()) throw core::db::DbWorkerError();
      // The job captures its own store value and takes over the request, so it does not refer to
      // either local.
      auto op = daemon.db()->run([store = dispatcher.secret_store(), request = std::move(request)](SQLite::Database& db) mutable {
        return run_channel_operation(db, store, std::move(request));
      });
      answer = co_await std::move(op);
    } catch (const core::db::DbWorkerError& e) {
      throw RpcDispatchError::other(std::string("notification db worker: ") + e.what());
    }
    if (auto* json = std::get_if<Json>(&answer)) co_return std::move(*json);
    auto sent = dispatcher.dispatch(std::get<notifier::NotificationTarget>(std::move(answer)), kTestTitle, kTestBody);
    const auto outcome = co_await std::move(sent);
    // A failed delivery comes back as a value, not an exception, and is turned into an error here;
    // any other outcome answers null.
    if (const auto* failed = std::get_if<notifier::Failed>(&outcome)) throw RpcDispatchError::other(failed->reason);
    co_return nullptr;
  } catch (const notifier::NotifierError& e) {
    throw notifier::notifier_error_to_api_error(e);
  }
}

}  // namespace tidewharf::daemon::adapters
