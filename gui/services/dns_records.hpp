#pragma once

// The cluster DNS records the front-end is sent: one registered forward
// name, and the responder's status.

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::services {

struct K8sDnsRecord {
  std::string forwardId;
  std::string targetName;
  std::string targetType;
  std::string namespace_;
  // targetName.namespace.suffix, letter case as given.
  std::string domain;
  std::uint16_t localPort = 0;
  friend bool operator==(const K8sDnsRecord&, const K8sDnsRecord&) = default;
};

struct K8sDnsStatus {
  bool running = false;
  std::uint16_t port = 0;
  std::string suffix;
  std::vector<K8sDnsRecord> records;
};

}  // namespace tidewharf::gui::services

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::services::K8sDnsRecord> = record_def<gui::services::K8sDnsRecord>(
    "K8sDnsRecord", field("forwardId", &gui::services::K8sDnsRecord::forwardId),
    field("targetName", &gui::services::K8sDnsRecord::targetName),
    field("targetType", &gui::services::K8sDnsRecord::targetType),
    field("namespace", &gui::services::K8sDnsRecord::namespace_),
    field("domain", &gui::services::K8sDnsRecord::domain),
    field("localPort", &gui::services::K8sDnsRecord::localPort));

template <>
inline constexpr auto record<gui::services::K8sDnsStatus> = record_def<gui::services::K8sDnsStatus>(
    "K8sDnsStatus", field("running", &gui::services::K8sDnsStatus::running),
    field("port", &gui::services::K8sDnsStatus::port), field("suffix", &gui::services::K8sDnsStatus::suffix),
    field("records", &gui::services::K8sDnsStatus::records));

// Compiled once, in dns_records.cpp.
#define TIDEWHARF_GUI_SERVICES_DNS_RECORDS_RECORDS(X) \
  X(gui::services::K8sDnsRecord)                      \
  X(gui::services::K8sDnsStatus)
TIDEWHARF_GUI_SERVICES_DNS_RECORDS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
