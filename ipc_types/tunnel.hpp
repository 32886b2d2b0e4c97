/*
 * Defines the tunnel data the desktop exchanges as JSON: entries of the tunnel table, state events
 * for a published port, and install progress. Each struct is paired further down with a definition
 * that gives its JSON keys, and the event variant with a list of tags matched by position. The
 * macro lists at the end name the same types for the extern declarations here and the
 * instantiations in tunnel.cpp, so a new type needs its struct, its definition and a list entry.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::ipc {

// One live tunnel of the desktop program's tunnel table.
struct TunnelListEntry {
  std::string container_id;
  // Ports are 16 bits wide, so they hold 0 to 65535.
  std::uint16_t container_port = 0;
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::string url;

  friend bool operator==(const TunnelListEntry&, const TunnelListEntry&) = default;
};

// The published port a tunnel event is about.
struct TunnelEventPort {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;

  friend bool operator==(const TunnelEventPort&, const TunnelEventPort&) = default;
};

struct TunnelEventActive {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string url;

  friend bool operator==(const TunnelEventActive&, const TunnelEventActive&) = default;
};

struct TunnelEventFailure {
  std::string host_ip;
  std::uint16_t host_port = 0;
  std::uint16_t container_port = 0;
  std::string message;

  friend bool operator==(const TunnelEventFailure&, const TunnelEventFailure&) = default;
};

// The state of the tunnel of one published port, tagged by "type":
// starting, active (with its URL), error (with the failure text), closed.
struct TunnelPortEvent {
  // The alternative's index, not its type, is the state: 0 starting, 1 active, 2 error, 3 closed.
  // TunnelEventPort stands at both 0 and 3, so reordering the alternatives without the tag list
  // below would change what is written.
  std::variant<TunnelEventPort, TunnelEventActive, TunnelEventFailure, TunnelEventPort> value;

  // The index must be given, because TunnelEventPort occurs twice and the variant cannot pick an
  // alternative from the type alone.
  static TunnelPortEvent starting(TunnelEventPort port) { return {decltype(value)(std::in_place_index<0>, std::move(port))}; }
  // This type occurs once in the variant, so plain conversion selects index 1; adding a second
  // alternative of the same type would stop it compiling.
  static TunnelPortEvent active(TunnelEventActive port) { return {std::move(port)}; }
  static TunnelPortEvent error(TunnelEventFailure port) { return {std::move(port)}; }
  static TunnelPortEvent closed(TunnelEventPort port) { return {decltype(value)(std::in_place_index<3>, std::move(port))}; }

  // Variants compare their index before their content, so starting(p) and closed(p) differ even
  // for the same port.
  friend bool operator==(const TunnelPortEvent&, const TunnelPortEvent&) = default;
};

// Progress of the tunnel tool's download and installation; total_bytes is
// none when the size is not known.
struct CloudflaredInstallProgress {
  std::string stage;
  std::uint64_t bytes_downloaded = 0;
  // None differs from zero: zero would be a known size of no bytes.
  std::optional<std::uint64_t> total_bytes;

  friend bool operator==(const CloudflaredInstallProgress&, const CloudflaredInstallProgress&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

// The keys of this record are camelCase, unlike those of the event records below.
template <>
inline constexpr auto record<ipc::TunnelListEntry> = record_def<ipc::TunnelListEntry>(
    "TunnelListEntry", field("containerId", &ipc::TunnelListEntry::container_id),
    field("containerPort", &ipc::TunnelListEntry::container_port), field("hostIp", &ipc::TunnelListEntry::host_ip),
    field("hostPort", &ipc::TunnelListEntry::host_port), field("url", &ipc::TunnelListEntry::url));

// Event payloads keep snake_case keys, so a reader of both must expect host_ip here but hostIp in
// a table entry.
template <>
inline constexpr auto record<ipc::TunnelEventPort> = record_def<ipc::TunnelEventPort>(
    "TunnelEventPort", field("host_ip", &ipc::TunnelEventPort::host_ip), field("host_port", &ipc::TunnelEventPort::host_port),
    field("container_port", &ipc::TunnelEventPort::container_port));

template <>
inline constexpr auto record<ipc::TunnelEventActive> = record_def<ipc::TunnelEventActive>(
    "TunnelEventActive", field("host_ip", &ipc::TunnelEventActive::host_ip),
    field("host_port", &ipc::TunnelEventActive::host_port),
    field("container_port", &ipc::TunnelEventActive::container_port), field("url", &ipc::TunnelEventActive::url));

template <>
inline constexpr auto record<ipc::TunnelEventFailure> = record_def<ipc::TunnelEventFailure>(
    "TunnelEventFailure", field("host_ip", &ipc::TunnelEventFailure::host_ip),
    field("host_port", &ipc::TunnelEventFailure::host_port),
    field("container_port", &ipc::TunnelEventFailure::container_port),
    field("message", &ipc::TunnelEventFailure::message));

// Tags pair with the alternatives by position: the fourth, "closed", belongs to index 3. The tag
// is written beside the payload's own keys, so no payload may have a field called "type".
template <>
inline constexpr auto enumeration<ipc::TunnelPortEvent> = internally_tagged(
    "TunnelPortEvent", "type", &ipc::TunnelPortEvent::value, "starting", "active", "error", "closed");

// The keys are camelCase again, so bytes_downloaded travels as bytesDownloaded.
template <>
inline constexpr auto record<ipc::CloudflaredInstallProgress> = record_def<ipc::CloudflaredInstallProgress>(
    "CloudflaredInstallProgress", field("stage", &ipc::CloudflaredInstallProgress::stage),
    field("bytesDownloaded", &ipc::CloudflaredInstallProgress::bytes_downloaded),
    field("totalBytes", &ipc::CloudflaredInstallProgress::total_bytes));

// Compiled once, in tunnel.cpp.
#define TIDEWHARF_IPC_TYPES_TUNNEL_RECORDS(X) \
  X(ipc::TunnelListEntry) \
  X(ipc::TunnelEventPort) \
  X(ipc::TunnelEventActive) \
  X(ipc::TunnelEventFailure) \
  X(ipc::CloudflaredInstallProgress)
// Tagged variants have a list of their own because they are expanded with the VARIANT macros
// instead of the RECORD ones.
#define TIDEWHARF_IPC_TYPES_TUNNEL_VARIANTS(X) \
  X(ipc::TunnelPortEvent)
// Stays below the definitions above, since a template specialization has to be declared before its
// first use.
TIDEWHARF_IPC_TYPES_TUNNEL_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_IPC_TYPES_TUNNEL_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
