#pragma once

// The home-lab commands that live in the daemon (fleet hosts, scheduled
// tasks, notification channels, changes to alert rules): each forwards one
// call to the daemon's "/v1/call/<method>" and hands the answer back. The
// routes below are the whole table: the command, the daemon's method, the
// form of the body, and the record the answer is read as.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/fleet/projection.hpp"
#include "core/rpc/daemon_client.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/alerts.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/notifier.hpp"
#include "ipc_types/scheduler.hpp"
#include "json/declared_text.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

// How the parameters travel: "{}" for a record without fields, "null" for
// a unit record, the record itself, or {"params": record, "confirm": true}
// for the methods that change or remove channels and rules.
enum class HomelabBody { EmptyObject, Null, Bare, Confirmed };

// What the front-end receives: the answer read as the result record and
// written again (members the record does not know are dropped), or null
// once the answer has been read, so an answer of the wrong shape still fails.
enum class HomelabAnswer { Record, Null };

template <class Params, class Result>
struct HomelabRoute {
  std::string_view command;
  std::string_view method;
  HomelabBody body;
  HomelabAnswer answer;
};

namespace homelab_routes {

using AnyAnswer = nlohmann::json;
using B = HomelabBody;
using A = HomelabAnswer;

inline constexpr HomelabRoute<ipc::FleetHostsParams, std::vector<ipc::FleetHost>> fleet_hosts{
    "fleet_hosts", "fleet_hosts", B::EmptyObject, A::Record};
inline constexpr HomelabRoute<ipc::FleetCachedSnapshotsParams, std::vector<core::fleet::CachedHostSnapshot>>
    fleet_cached_snapshots{"fleet_cached_snapshots", "fleet_cached_snapshots", B::EmptyObject, A::Record};
inline constexpr HomelabRoute<ipc::FleetSetHostObservedParams, AnyAnswer> fleet_set_host_observed{
    "fleet_set_host_observed", "fleet_set_host_observed", B::Bare, A::Null};

inline constexpr HomelabRoute<ipc::ListSchedulerTasksParams, std::vector<ipc::SchedulerTaskRecord>> list_scheduler_tasks{
    "list_scheduler_tasks", "scheduler_list", B::Null, A::Record};
inline constexpr HomelabRoute<ipc::UpsertSchedulerTaskParams, ipc::SchedulerTaskRecord> upsert_scheduler_task{
    "upsert_scheduler_task", "scheduler_upsert", B::Bare, A::Record};
inline constexpr HomelabRoute<ipc::SetSchedulerTaskEnabledParams, AnyAnswer> set_scheduler_task_enabled{
    "set_scheduler_task_enabled", "scheduler_set_enabled", B::Bare, A::Null};
inline constexpr HomelabRoute<ipc::RunSchedulerTaskNowParams, ipc::RunSchedulerTaskNowResult> run_scheduler_task_now{
    "run_scheduler_task_now", "scheduler_run_now", B::Bare, A::Null};
inline constexpr HomelabRoute<ipc::ListSchedulerTaskRunsParams, std::vector<ipc::TaskRunRecord>>
    list_scheduler_task_runs{"list_scheduler_task_runs", "scheduler_list_runs", B::Bare, A::Record};

inline constexpr HomelabRoute<ipc::ListNotificationChannelsParams, std::vector<ipc::NotificationChannelRecord>>
    list_notification_channels{"list_notification_channels", "notification_list", B::Null, A::Record};
inline constexpr HomelabRoute<ipc::SendTestNotificationParams, AnyAnswer> send_test_notification{
    "send_test_notification", "notification_send_test", B::Bare, A::Null};
inline constexpr HomelabRoute<ipc::CreateNotificationChannelParams, ipc::NotificationChannelRecord>
    create_notification_channel{"create_notification_channel", "notification_create", B::Confirmed, A::Record};
inline constexpr HomelabRoute<ipc::UpdateNotificationChannelParams, ipc::NotificationChannelRecord>
    update_notification_channel{"update_notification_channel", "notification_update", B::Confirmed, A::Record};
inline constexpr HomelabRoute<ipc::DeleteNotificationChannelParams, AnyAnswer> delete_notification_channel{
    "delete_notification_channel", "notification_delete", B::Confirmed, A::Null};

inline constexpr HomelabRoute<ipc::UpsertAlertRuleInput, ipc::AlertRuleRecord> upsert_alert_rule{
    "upsert_alert_rule", "alert_rule_upsert", B::Confirmed, A::Record};
inline constexpr HomelabRoute<ipc::DeleteAlertRuleParams, AnyAnswer> delete_alert_rule{
    "delete_alert_rule", "alert_rule_delete", B::Confirmed, A::Null};
inline constexpr HomelabRoute<ipc::ResetAlertRuleParams, ipc::AlertRuleRecord> reset_alert_rule_to_defaults{
    "reset_alert_rule_to_defaults", "alert_rule_reset", B::Confirmed, A::Record};

}  // namespace homelab_routes

// The body's JSON text in the route's form, members in the record's order.
template <class Params, class Result>
std::string homelab_body_text(const HomelabRoute<Params, Result>& route, const Params& params) {
  switch (route.body) {
    case HomelabBody::EmptyObject: return "{}";
    case HomelabBody::Null: return "null";
    case HomelabBody::Bare: return json::to_text(params);
    case HomelabBody::Confirmed: break;
  }
  return json::to_text(ipc::ConfirmBody<Params>{params, true});
}

// One POST of the body to the daemon's method, through the shared daemon
// client (which refuses, before anything is sent, a listener that is not the
// process its discovery record names). Answers the 2xx body's text; throws
// CommandError: the daemon client's DaemonUnavailable, or the mapped
// failure of the call.
boost::asio::awaitable<std::string> post_homelab_call(const state::AppState& state, std::string method,
                                                      std::string body_text);

// A 2xx answer read as the route's result; CommandError Other
// "decode daemon response: ..." when it does not read as one.
template <class Params, class Result>
Result homelab_result(const HomelabRoute<Params, Result>&, std::string_view answer) {
  try {
    return core::rpc::decode_daemon_result<Result>(answer);
  } catch (const core::rpc::DaemonClientError& e) {
    throw core::error::daemon_client_error_into_command_error(e);
  }
}

// The front-end's JSON text of a 2xx answer, read as above.
template <class Params, class Result>
std::string homelab_answer_text(const HomelabRoute<Params, Result>& route, std::string_view answer) {
  const Result result = homelab_result(route, answer);
  if (route.answer == HomelabAnswer::Null) return "null";
  // Written straight from the record: the text to_text gives, without its
  // tree.
  std::string text;
  json::append_declared_text(text, result);
  return text;
}

// The whole forwarded call of one command, its parameters already read.
template <class Params, class Result>
boost::asio::awaitable<std::string> forward_homelab(const state::AppState& state, HomelabRoute<Params, Result> route,
                                                    Params params) {
  std::string body = homelab_body_text(route, params);
  std::string method(route.method);
  std::string answer = co_await post_homelab_call(state, std::move(method), std::move(body));
  co_return homelab_answer_text(route, answer);
}

// A command of one argument: `Arg` under `key`, from which the parameter
// record is made (the record itself, or its first member).
template <class Arg, class Params, class Result>
boost::asio::awaitable<std::string> forward_homelab_arg(const state::AppState& state, HomelabRoute<Params, Result> route,
                                                        const nlohmann::json& args, const char* key) {
  Params params{required_arg<Arg>(args, route.command, key)};
  co_return co_await forward_homelab(state, route, std::move(params));
}

}  // namespace tidewharf::gui::commands
