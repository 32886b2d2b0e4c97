#pragma once

// The requests of the daemon-only families: notification channels, alert
// rules and events, saved hosts and the fleet. A record without fields is
// carried as nothing.

#include <variant>

#include "ipc_types/alerts.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/notifier.hpp"

namespace tidewharf::core::rpc {

struct NotificationRpcRequest {
  struct List {};
  struct Create { ipc::CreateNotificationChannelParams params; };
  struct Update { ipc::UpdateNotificationChannelParams params; };
  struct Delete { ipc::DeleteNotificationChannelParams params; };
  struct SendTest { ipc::SendTestNotificationParams params; };

  std::variant<List, Create, Update, Delete, SendTest> value;
};

struct AlertRpcRequest {
  struct ListRules {};
  struct UpsertRule { ipc::UpsertAlertRuleInput params; };
  struct DeleteRule { ipc::DeleteAlertRuleParams params; };
  struct ResetRule { ipc::ResetAlertRuleParams params; };
  struct ListEvents { ipc::ListAlertEventsParams params; };

  std::variant<ListRules, UpsertRule, DeleteRule, ResetRule, ListEvents> value;
};

struct HostRpcRequest {
  struct List {};
  struct Create { ipc::CreateHostParams params; };
  struct Update { ipc::UpdateHostParams params; };
  struct Delete { ipc::DeleteHostParams params; };

  std::variant<List, Create, Update, Delete> value;
};

struct FleetRpcRequest {
  struct Hosts {};
  struct SetObserved { ipc::FleetSetHostObservedParams params; };
  struct CachedSnapshots {};

  std::variant<Hosts, SetObserved, CachedSnapshots> value;
};

}  // namespace tidewharf::core::rpc
