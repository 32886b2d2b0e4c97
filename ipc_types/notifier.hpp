/*
 * Carries the bodies of the notification methods and the channel record they answer with, together
 * with their JSON descriptions. Requests are read into the Params structs. Answers go the other
 * way: a NotificationChannelRecord is turned into a JSON value by serialize_notification_channel.
 * The requests hold the full url, the answer only redacted_url, so the two kinds of record are not
 * interchangeable.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// notification_list takes no parameters; its body is null.
struct ListNotificationChannelsParams {};

// The delivery URL may carry the receiving service's token: the store keeps
// it and gives it back only redacted.
struct CreateNotificationChannelParams {
  std::string name;
  std::string url;
  // Marked defaulted in the record below, so a request may leave it out and gets true. It is not
  // optional, so an explicit null is an error.
  bool enabled = true;

  friend bool operator==(const CreateNotificationChannelParams&, const CreateNotificationChannelParams&) = default;
};

// Carries the whole channel and not a set of changes: id, name and url are all required.
struct UpdateNotificationChannelParams {
  std::string id;
  std::string name;
  std::string url;
  // Left out and true read alike, so a caller that wants a channel to stay disabled has to send
  // false each time.
  bool enabled = true;

  friend bool operator==(const UpdateNotificationChannelParams&, const UpdateNotificationChannelParams&) = default;
};

// The key is channelId here and in SendTestNotificationParams, while
// UpdateNotificationChannelParams uses id.
struct DeleteNotificationChannelParams {
  std::string channel_id;

  friend bool operator==(const DeleteNotificationChannelParams&, const DeleteNotificationChannelParams&) = default;
};

struct SendTestNotificationParams {
  std::string channel_id;

  friend bool operator==(const SendTestNotificationParams&, const SendTestNotificationParams&) = default;
};

// The delivery service of a channel; System relays to the desktop program.
enum class ChannelKind { System, Telegram, Ntfy, Gotify, Discord, Webhook };

// One notification channel as the notification methods answer it: the
// delivery URL only with its secret parts hidden, never in full.
struct NotificationChannelRecord {
  std::string id;
  std::string name;
  ChannelKind kind = ChannelKind::System;
  // None is written as null, so the key is there for a channel without a URL too.
  std::optional<std::string> redacted_url;
  bool enabled = true;
  bool is_builtin = false;

  friend bool operator==(const NotificationChannelRecord&, const NotificationChannelRecord&) = default;
};

// The answer value: every key present, absent values null, keys sorted.
nlohmann::json serialize_notification_channel(const NotificationChannelRecord& channel);

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// Uses the unit form to match the null body, where the other records are described by record_def
// and its fields.
template <>
inline constexpr auto record<ipc::ListNotificationChannelsParams> = unit_record_def<ipc::ListNotificationChannelsParams>("ListNotificationChannelsParams");

template <>
inline constexpr auto record<ipc::CreateNotificationChannelParams> = record_def<ipc::CreateNotificationChannelParams>(
    "CreateNotificationChannelParams", field("name", &ipc::CreateNotificationChannelParams::name),
    field("url", &ipc::CreateNotificationChannelParams::url),
    field("enabled", &ipc::CreateNotificationChannelParams::enabled).defaulted());

template <>
inline constexpr auto record<ipc::UpdateNotificationChannelParams> = record_def<ipc::UpdateNotificationChannelParams>(
    "UpdateNotificationChannelParams", field("id", &ipc::UpdateNotificationChannelParams::id),
    field("name", &ipc::UpdateNotificationChannelParams::name), field("url", &ipc::UpdateNotificationChannelParams::url),
    field("enabled", &ipc::UpdateNotificationChannelParams::enabled).defaulted());

template <>
inline constexpr auto record<ipc::DeleteNotificationChannelParams> = record_def<ipc::DeleteNotificationChannelParams>(
    "DeleteNotificationChannelParams", field("channelId", &ipc::DeleteNotificationChannelParams::channel_id));

template <>
inline constexpr auto record<ipc::SendTestNotificationParams> = record_def<ipc::SendTestNotificationParams>(
    "SendTestNotificationParams", field("channelId", &ipc::SendTestNotificationParams::channel_id));

// The first string names the type; the others are matched to the enumerators by position, so both
// lists must keep the same order. Gotify, the fourth enumerator, takes the fourth name, "gotify".
// Inserting an enumerator in only one list would shift every name after it.
template <>
inline constexpr auto enumeration<ipc::ChannelKind> =
    enum_values<ipc::ChannelKind>("ChannelKind", "system", "telegram", "ntfy", "gotify", "discord", "webhook");

// No field is defaulted or skipped, so all six keys are written, with kind as its lowercase name.
template <>
inline constexpr auto record<ipc::NotificationChannelRecord> = record_def<ipc::NotificationChannelRecord>(
    "NotificationChannelRecord", field("id", &ipc::NotificationChannelRecord::id),
    field("name", &ipc::NotificationChannelRecord::name), field("kind", &ipc::NotificationChannelRecord::kind),
    field("redactedUrl", &ipc::NotificationChannelRecord::redacted_url),
    field("enabled", &ipc::NotificationChannelRecord::enabled),
    field("isBuiltin", &ipc::NotificationChannelRecord::is_builtin));

// Compiled once, in notifier.cpp.
#define TIDEWHARF_IPC_TYPES_NOTIFIER_RECORDS(X) \
  X(ipc::CreateNotificationChannelParams) \
  X(ipc::UpdateNotificationChannelParams) \
  X(ipc::DeleteNotificationChannelParams) \
  X(ipc::SendTestNotificationParams) \
  X(ipc::NotificationChannelRecord)
// Comes after the enumeration and record specializations, which must be declared before the
// templates that use them are named.
TIDEWHARF_IPC_TYPES_NOTIFIER_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
