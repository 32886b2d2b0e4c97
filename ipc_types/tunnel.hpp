#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"

namespace tidewharf::ipc {

// One live tunnel of the desktop program's tunnel table.
struct TunnelListEntry {
  std::string container_id;
  std::uint16_t container_port = 0;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::string url;

  friend bool operator==(const TunnelListEntry&, const TunnelListEntry&) = default;
};

// The published port a tunnel event is about.
struct TunnelPort {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;

  friend bool operator==(const TunnelPort&, const TunnelPort&) = default;
};

struct TunnelPortActive {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string url;

  friend bool operator==(const TunnelPortActive&, const TunnelPortActive&) = default;
};

struct TunnelPortFailure {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string message;

  friend bool operator==(const TunnelPortFailure&, const TunnelPortFailure&) = default;
};

// The state of the tunnel of one published port, tagged by "type":
// starting, active (with its URL), error (with the failure text), closed.
struct TunnelPortEvent {
  std::variant<TunnelPort, TunnelPortActive, TunnelPortFailure, TunnelPort> value;

  static TunnelPortEvent starting(TunnelPort port) { return {decltype(value)(std::in_place_index<0>, std::move(port))}; }
  static TunnelPortEvent active(TunnelPortActive port) { return {std::move(port)}; }
  static TunnelPortEvent error(TunnelPortFailure port) { return {std::move(port)}; }
  static TunnelPortEvent closed(TunnelPort port) { return {decltype(value)(std::in_place_index<3>, std::move(port))}; }

  friend bool operator==(const TunnelPortEvent&, const TunnelPortEvent&) = default;
};

// Progress of the tunnel tool's download and installation; total_bytes is
// none when the size is not known.
struct CloudflaredInstallProgress {
  std::string stage;
  std::uint64_t bytes_downloaded = 0;
  std::optional<std::uint64_t> total_bytes;

  friend bool operator==(const CloudflaredInstallProgress&, const CloudflaredInstallProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <>
inline constexpr auto record<ipc::TunnelListEntry> = record_def<ipc::TunnelListEntry>(
    "TunnelListEntry", field("containerId", &ipc::TunnelListEntry::container_id),
    field("containerPort", &ipc::TunnelListEntry::container_port), field("hostIp", &ipc::TunnelListEntry::host_ip),
    field("hostPort", &ipc::TunnelListEntry::host_port), field("url", &ipc::TunnelListEntry::url));

template <>
inline constexpr auto record<ipc::TunnelPort> = record_def<ipc::TunnelPort>(
    "TunnelPort", field("host_ip", &ipc::TunnelPort::host_ip), field("host_port", &ipc::TunnelPort::host_port),
    field("container_port", &ipc::TunnelPort::container_port));

template <>
inline constexpr auto record<ipc::TunnelPortActive> = record_def<ipc::TunnelPortActive>(
    "TunnelPortActive", field("host_ip", &ipc::TunnelPortActive::host_ip),
    field("host_port", &ipc::TunnelPortActive::host_port),
    field("container_port", &ipc::TunnelPortActive::container_port), field("url", &ipc::TunnelPortActive::url));

template <>
inline constexpr auto record<ipc::TunnelPortFailure> = record_def<ipc::TunnelPortFailure>(
    "TunnelPortFailure", field("host_ip", &ipc::TunnelPortFailure::host_ip),
    field("host_port", &ipc::TunnelPortFailure::host_port),
    field("container_port", &ipc::TunnelPortFailure::container_port),
    field("message", &ipc::TunnelPortFailure::message));

template <>
inline constexpr auto enumeration<ipc::TunnelPortEvent> = internally_tagged(
    "TunnelPortEvent", "type", &ipc::TunnelPortEvent::value, "starting", "active", "error", "closed");

template <>
inline constexpr auto record<ipc::CloudflaredInstallProgress> = record_def<ipc::CloudflaredInstallProgress>(
    "CloudflaredInstallProgress", field("stage", &ipc::CloudflaredInstallProgress::stage),
    field("bytesDownloaded", &ipc::CloudflaredInstallProgress::bytes_downloaded),
    field("totalBytes", &ipc::CloudflaredInstallProgress::total_bytes));

}  // namespace tidewharf::json
