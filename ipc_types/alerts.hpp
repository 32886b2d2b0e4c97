#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// alert_rule_list takes no parameters.
struct ListAlertRulesParams {};

struct DeleteAlertRuleParams {
  std::string rule_id;

  friend bool operator==(const DeleteAlertRuleParams&, const DeleteAlertRuleParams&) = default;
};

// Puts a rule back to its defaults.
struct ResetAlertRuleParams {
  std::string rule_id;

  friend bool operator==(const ResetAlertRuleParams&, const ResetAlertRuleParams&) = default;
};

struct ListAlertEventsParams {
  std::optional<std::uint64_t> limit;  // a machine-word count

  friend bool operator==(const ListAlertEventsParams&, const ListAlertEventsParams&) = default;
};

enum class AlertRuleKind { ContainerExitNonZero, HealthUnhealthy, ResourceThreshold, RestartBurst };
enum class AlertScope { AllContainers, ComposeProject, ContainerIds };
enum class AlertSeverity { Info, Warning, Critical };

// A time of a silence window: a text, or minutes after midnight. The alert
// store decides which texts and numbers it accepts.
struct SilenceTimeSpec {
  std::variant<std::string, std::int64_t> value;

  friend bool operator==(const SilenceTimeSpec&, const SilenceTimeSpec&) = default;
};

// A day of a silence window: a day name or a day number.
struct SilenceDaySpec {
  std::variant<std::string, std::uint8_t> value;

  friend bool operator==(const SilenceDaySpec&, const SilenceDaySpec&) = default;
};

// A time in which a rule stays silent; the store takes the days of
// weekdays and days together.
struct SilenceWindow {
  std::optional<SilenceTimeSpec> start;
  std::optional<SilenceTimeSpec> end;
  std::optional<std::int64_t> start_minutes;
  std::optional<std::int64_t> end_minutes;
  std::vector<SilenceDaySpec> weekdays;
  std::vector<SilenceDaySpec> days;

  friend bool operator==(const SilenceWindow&, const SilenceWindow&) = default;
};

// A rule to insert (no id) or update. params holds the settings of the
// rule's kind as they came, null included.
struct UpsertAlertRuleInput {
  std::optional<std::string> id;
  std::string name;
  AlertRuleKind kind = AlertRuleKind::ContainerExitNonZero;
  AlertScope scope = AlertScope::AllContainers;
  std::vector<std::string> target_ids;
  nlohmann::json params;
  std::int64_t cooldown_seconds = 0;
  std::vector<SilenceWindow> silence_windows;
  AlertSeverity severity = AlertSeverity::Info;
  std::vector<std::string> channels;
  bool enabled = true;

  friend bool operator==(const UpsertAlertRuleInput&, const UpsertAlertRuleInput&) = default;
};

// A stored rule as the alert-rule methods answer it. params is returned
// exactly as stored, keys the daemon does not interpret included.
struct AlertRuleRecord {
  std::string id;
  std::string name;
  AlertRuleKind kind = AlertRuleKind::ContainerExitNonZero;
  AlertScope scope = AlertScope::AllContainers;
  std::vector<std::string> target_ids;
  nlohmann::json params;
  std::int64_t cooldown_seconds = 0;
  std::vector<SilenceWindow> silence_windows;
  AlertSeverity severity = AlertSeverity::Info;
  std::vector<std::string> channels;
  bool enabled = true;
  bool is_builtin = false;

  friend bool operator==(const AlertRuleRecord&, const AlertRuleRecord&) = default;
};

// One firing of a rule. triggered_at is RFC 3339 in UTC ending in "Z",
// with a fraction only when it is not zero.
struct AlertEventRecord {
  std::string id;
  std::string rule_id;
  std::string host_id;
  std::string triggered_at;
  nlohmann::json context;
  std::vector<std::string> delivered_channels;

  friend bool operator==(const AlertEventRecord&, const AlertEventRecord&) = default;
};

// The params of a "resource_threshold" rule; other keys are ignored.
struct ResourceThresholdParams {
  std::string metric;
  std::string op;
  double threshold = 0;
  std::int64_t duration_seconds = 0;

  friend bool operator==(const ResourceThresholdParams&, const ResourceThresholdParams&) = default;
};

// The params of a "restart_burst" rule.
struct RestartBurstParams {
  std::int64_t count = 0;
  std::int64_t window_seconds = 0;

  friend bool operator==(const RestartBurstParams&, const RestartBurstParams&) = default;
};

nlohmann::json serialize_alert_event(const AlertEventRecord& event);

// The answer value of one rule (a list answers one per element): every key
// present, lists in stored order, keys sorted.
nlohmann::json serialize_alert_rule(const AlertRuleRecord& rule);

// The silence windows of a rule from their stored JSON text, or
// json::ReadError with the reader's message and position.
std::vector<SilenceWindow> read_stored_silence_windows(std::string_view text);

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::ListAlertRulesParams> = record_def<ipc::ListAlertRulesParams>("ListAlertRulesParams");

template <>
inline constexpr auto record<ipc::DeleteAlertRuleParams> =
    record_def<ipc::DeleteAlertRuleParams>("DeleteAlertRuleParams", field("ruleId", &ipc::DeleteAlertRuleParams::rule_id));

template <>
inline constexpr auto record<ipc::ResetAlertRuleParams> =
    record_def<ipc::ResetAlertRuleParams>("ResetAlertRuleParams", field("ruleId", &ipc::ResetAlertRuleParams::rule_id));

template <>
inline constexpr auto record<ipc::ListAlertEventsParams> = record_def<ipc::ListAlertEventsParams>(
    "ListAlertEventsParams", field("limit", &ipc::ListAlertEventsParams::limit).with<usize_codec>());

template <>
inline constexpr auto enumeration<ipc::AlertRuleKind> = enum_values<ipc::AlertRuleKind>(
    "AlertRuleKind", "container_exit_non_zero", "health_unhealthy", "resource_threshold", "restart_burst");
template <>
inline constexpr auto enumeration<ipc::AlertScope> =
    enum_values<ipc::AlertScope>("AlertScope", "all_containers", "compose_project", "container_ids");
template <>
inline constexpr auto enumeration<ipc::AlertSeverity> =
    enum_values<ipc::AlertSeverity>("AlertSeverity", "info", "warning", "critical");

template <>
inline constexpr auto enumeration<ipc::SilenceTimeSpec> = untagged("SilenceTimeSpec", &ipc::SilenceTimeSpec::value);
template <>
inline constexpr auto enumeration<ipc::SilenceDaySpec> = untagged("SilenceDaySpec", &ipc::SilenceDaySpec::value);

template <>
inline constexpr auto record<ipc::SilenceWindow> = record_def<ipc::SilenceWindow>(
    "SilenceWindow", field("start", &ipc::SilenceWindow::start), field("end", &ipc::SilenceWindow::end),
    field("startMinutes", &ipc::SilenceWindow::start_minutes), field("endMinutes", &ipc::SilenceWindow::end_minutes),
    field("weekdays", &ipc::SilenceWindow::weekdays).defaulted(), field("days", &ipc::SilenceWindow::days).defaulted());

template <>
inline constexpr auto record<ipc::UpsertAlertRuleInput> = record_def<ipc::UpsertAlertRuleInput>(
    "UpsertAlertRuleInput", field("id", &ipc::UpsertAlertRuleInput::id), field("name", &ipc::UpsertAlertRuleInput::name),
    field("kind", &ipc::UpsertAlertRuleInput::kind), field("scope", &ipc::UpsertAlertRuleInput::scope),
    field("targetIds", &ipc::UpsertAlertRuleInput::target_ids).defaulted(),
    field("params", &ipc::UpsertAlertRuleInput::params),
    field("cooldownSeconds", &ipc::UpsertAlertRuleInput::cooldown_seconds).defaulted(),
    field("silenceWindows", &ipc::UpsertAlertRuleInput::silence_windows).defaulted(),
    field("severity", &ipc::UpsertAlertRuleInput::severity),
    field("channels", &ipc::UpsertAlertRuleInput::channels).defaulted(),
    field("enabled", &ipc::UpsertAlertRuleInput::enabled).defaulted());

template <>
inline constexpr auto record<ipc::AlertRuleRecord> = record_def<ipc::AlertRuleRecord>(
    "AlertRuleRecord", field("id", &ipc::AlertRuleRecord::id), field("name", &ipc::AlertRuleRecord::name),
    field("kind", &ipc::AlertRuleRecord::kind), field("scope", &ipc::AlertRuleRecord::scope),
    field("targetIds", &ipc::AlertRuleRecord::target_ids), field("params", &ipc::AlertRuleRecord::params),
    field("cooldownSeconds", &ipc::AlertRuleRecord::cooldown_seconds),
    field("silenceWindows", &ipc::AlertRuleRecord::silence_windows),
    field("severity", &ipc::AlertRuleRecord::severity), field("channels", &ipc::AlertRuleRecord::channels),
    field("enabled", &ipc::AlertRuleRecord::enabled), field("isBuiltin", &ipc::AlertRuleRecord::is_builtin));

template <>
inline constexpr auto record<ipc::AlertEventRecord> = record_def<ipc::AlertEventRecord>(
    "AlertEventRecord", field("id", &ipc::AlertEventRecord::id), field("ruleId", &ipc::AlertEventRecord::rule_id),
    field("hostId", &ipc::AlertEventRecord::host_id), field("triggeredAt", &ipc::AlertEventRecord::triggered_at),
    field("context", &ipc::AlertEventRecord::context),
    field("deliveredChannels", &ipc::AlertEventRecord::delivered_channels));

template <>
inline constexpr auto record<ipc::ResourceThresholdParams> = record_def<ipc::ResourceThresholdParams>(
    "ResourceThresholdParams", field("metric", &ipc::ResourceThresholdParams::metric),
    field("operator", &ipc::ResourceThresholdParams::op), field("threshold", &ipc::ResourceThresholdParams::threshold),
    field("durationSeconds", &ipc::ResourceThresholdParams::duration_seconds));

template <>
inline constexpr auto record<ipc::RestartBurstParams> = record_def<ipc::RestartBurstParams>(
    "RestartBurstParams", field("count", &ipc::RestartBurstParams::count),
    field("windowSeconds", &ipc::RestartBurstParams::window_seconds));

// Compiled once, in alerts.cpp.
#define TIDEWHARF_IPC_TYPES_ALERTS_RECORDS(X) \
  X(ipc::ListAlertRulesParams) \
  X(ipc::DeleteAlertRuleParams) \
  X(ipc::ResetAlertRuleParams) \
  X(ipc::ListAlertEventsParams) \
  X(ipc::SilenceWindow) \
  X(ipc::UpsertAlertRuleInput) \
  X(ipc::AlertRuleRecord) \
  X(ipc::AlertEventRecord) \
  X(ipc::ResourceThresholdParams) \
  X(ipc::RestartBurstParams)
#define TIDEWHARF_IPC_TYPES_ALERTS_VARIANTS(X) \
  X(ipc::SilenceTimeSpec) \
  X(ipc::SilenceDaySpec)
TIDEWHARF_IPC_TYPES_ALERTS_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_ALERTS_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
