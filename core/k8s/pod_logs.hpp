#pragma once

// One-shot pod log reads: the normalised request, the parameters sent to
// the cluster, and the returned text cut to size and split into lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "json/record_instances.hpp"
#include "core/k8s/time.hpp"
#include "ipc_types/k8s.hpp"

namespace tidewharf::core::k8s {

// `timestamp` is the one member of these records left out, not null, when absent.
struct K8sLogLine {
  std::optional<std::string> timestamp;
  std::string message;
};

struct K8sPodLogs {
  std::vector<K8sLogLine> lines;
  bool truncated = false;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sLogLine> = record_def<core::k8s::K8sLogLine>(
    "K8sLogLine",
    field("timestamp", &core::k8s::K8sLogLine::timestamp).skip_if_empty(),
    field("message", &core::k8s::K8sLogLine::message));

template <>
inline constexpr auto record<core::k8s::K8sPodLogs> = record_def<core::k8s::K8sPodLogs>(
    "K8sPodLogs",
    field("lines", &core::k8s::K8sPodLogs::lines),
    field("truncated", &core::k8s::K8sPodLogs::truncated));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_POD_LOGS_RECORDS(X) \
  X(tidewharf::core::k8s::K8sLogLine) \
  X(tidewharf::core::k8s::K8sPodLogs)
TIDEWHARF_CORE_K8S_POD_LOGS_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// The most log text kept from one read.
inline constexpr std::size_t K8S_POD_LOG_LIMIT_BYTES = 4194304;

struct K8sPodLogsQuery {
  std::string cluster_id;
  std::string ns;
  std::string pod_name;
  std::optional<std::string> container;
  std::uint32_t tail_lines = 1000;  // 1 to 5000
  std::optional<Instant> since;
  bool previous = false;
  bool timestamps = false;
};

// The parameters of the log request, named as the API names them.
struct K8sLogParams {
  std::optional<std::string> container;
  bool follow = false;
  std::uint64_t limit_bytes = 0;
  bool pretty = false;
  bool previous = false;
  std::optional<std::int64_t> since_seconds;
  std::optional<Instant> since_time;
  std::uint32_t tail_lines = 0;
  bool timestamps = false;
};

// Throws invalid_param "invalid sinceTime: {}" for a sinceTime that is not
// an RFC 3339 date-time.
K8sPodLogsQuery normalize_k8s_fetch_logs_request(ipc::K8sFetchPodLogsParams params);

// Asks for one byte more than the cut keeps: with the two equal, the server
// could never send more than the cut and a longer log would never show as
// truncated.
K8sLogParams k8s_log_params_from_request(const K8sPodLogsQuery& query);

// The start of the text that a cut at `limit` bytes keeps, moved back to
// where a character starts.
std::string_view kept_log_text(std::string_view text, std::size_t limit);

K8sPodLogs split_log_lines(std::string_view text, std::size_t limit, bool timestamps);
// (timestamp text as written, message)
std::pair<std::optional<std::string>, std::string> split_log_line(std::string_view line);

}  // namespace tidewharf::core::k8s
