/*
 * Answers alert requests by running each one as a single job on the database worker. The
 * dispatcher moves the request into the job, the job picks the store operation by the request's
 * type and builds the JSON there, and the dispatcher awaits that answer. Store and worker failures
 * both leave through the same conversion to an API error.
 */
#include "daemon/adapters/alerts.hpp"

#include <SQLiteCpp/Database.h>

#include "core/alerts/store.hpp"
#include "core/db/worker.hpp"
#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
namespace alerts = core::alerts;
using core::rpc::AlertRpcRequest;
using Json = nlohmann::json;

// Applies only when the request gives no limit; an explicit 0 is passed on as 0.
constexpr std::int64_t kDefaultEventLimit = 100;

Json run_alert_operation(SQLite::Database& db, AlertRpcRequest request) {
  // The last branch takes whatever the earlier ones do not name, so a new request type needs its
  // own branch before it; without a limit in its params it would not compile there.
  return std::visit(
      [&](auto& r) -> Json {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, AlertRpcRequest::ListRules>) {
          Json out = Json::array();
          for (const auto& rule : alerts::select_alert_rules(db)) out.push_back(ipc::serialize_alert_rule(rule));
          return out;
        } else if constexpr (std::is_same_v<R, AlertRpcRequest::UpsertRule>) {
          return ipc::serialize_alert_rule(alerts::save_alert_rule_row(db, std::move(r.params)));
        } else if constexpr (std::is_same_v<R, AlertRpcRequest::DeleteRule>) {
          alerts::delete_alert_rule_row(db, r.params.rule_id);
          return nullptr;
        } else if constexpr (std::is_same_v<R, AlertRpcRequest::ResetRule>) {
          return ipc::serialize_alert_rule(alerts::reset_alert_rule_row(db, r.params.rule_id));
        } else {
          // An unsigned limit beyond the signed range asks for every event.
          const std::int64_t limit =
              r.params.limit ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                   *r.params.limit, static_cast<std::uint64_t>(INT64_MAX)))
                             : kDefaultEventLimit;
          // The clamp matters for huge values: 18446744073709551615 becomes INT64_MAX here, where
          // a plain cast would have made it -1.
          Json out = Json::array();
          for (const auto& event : alerts::select_alert_events(db, limit)) out.push_back(ipc::serialize_alert_event(event));
          return out;
        }
      },
      request.value);
}

}  // namespace

asio::awaitable<Json> dispatch_alerts(const DaemonContext& daemon, AlertRpcRequest request) {
  try {
    // Thrown inside the try on purpose of form: a daemon without a database answers with the same
    // "db.call failed" error as a failing worker.
    if (!daemon.db()) throw core::db::DbWorkerError();
    // The lambda is mutable so that the job can move the request out of its own capture; the job
    // can therefore run only once.
    auto op = daemon.db()->run([request = std::move(request)](SQLite::Database& db) mutable {
      return run_alert_operation(db, std::move(request));
    });
    Json answer = co_await std::move(op);
    co_return answer;
  } catch (const alerts::AlertError& e) {
    throw alerts::alert_error_to_api_error(e);
  } catch (const core::db::DbWorkerError& e) {
    throw alerts::alert_error_to_api_error(alerts::AlertError::other(std::string("db.call failed: ") + e.what()));
  }
}

}  // namespace tidewharf::daemon::adapters
