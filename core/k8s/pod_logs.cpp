/*
 * Prepares a one-shot pod log read and shapes its result. A request is first normalised into a
 * bounded query, which then becomes the parameters of the API call. The text that comes back is
 * cut to a byte limit and split into lines, with a leading timestamp separated on request.
 */
#include "core/k8s/pod_logs.hpp"

#include <algorithm>

#include "core/error/core_api_error.hpp"

TIDEWHARF_CORE_K8S_POD_LOGS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

K8sPodLogsQuery normalize_k8s_fetch_logs_request(ipc::K8sFetchPodLogsParams params) {
  K8sPodLogsQuery q;
  if (params.since_time) {
    auto parsed = parse_rfc3339(*params.since_time);
    // The parser returns either an Instant or the failure as text, so the string alternative marks
    // an error.
    if (auto* failure = std::get_if<std::string>(&parsed)) {
      throw error::CoreApiError::invalid_param("invalid sinceTime: " + *failure);
    }
    q.since = std::get<Instant>(parsed);
  }
  // Absent gives 1000, 0 is raised to 1 and 5001 is lowered to 5000.
  q.tail_lines = std::clamp<std::uint32_t>(params.tail_lines.value_or(1000), 1, 5000);
  q.cluster_id = std::move(params.cluster_id);
  q.ns = std::move(params.ns);
  q.pod_name = std::move(params.pod_name);
  q.container = std::move(params.container);
  q.previous = params.previous.value_or(false);
  q.timestamps = params.timestamps.value_or(false);
  return q;
}

K8sLogParams k8s_log_params_from_request(const K8sPodLogsQuery& q) {
  K8sLogParams p;
  p.container = q.container;
  p.limit_bytes = K8S_POD_LOG_LIMIT_BYTES + 1;
  p.previous = q.previous;
  p.since_time = q.since;
  p.tail_lines = q.tail_lines;
  p.timestamps = q.timestamps;
  return p;
}

std::pair<std::optional<std::string>, std::string> split_log_line(std::string_view line) {
  const auto space = line.find(' ');
  // The first word counts as a timestamp only if it parses; only the one space after it is
  // removed, so further spaces stay in the message.
  if (space != std::string_view::npos && try_parse_rfc3339(line.substr(0, space))) {
    return {std::string(line.substr(0, space)), std::string(line.substr(space + 1))};
  }
  // A timestamp with nothing after it belongs to an empty log line.
  if (try_parse_rfc3339(line)) return {std::string(line), ""};
  return {std::nullopt, std::string(line)};
}

std::string_view kept_log_text(std::string_view text, std::size_t limit) {
  // Past this check text[limit] exists, so the loop can test the first byte that would be dropped.
  if (text.size() <= limit) return text;
  // Cut where a character starts, never inside one.
  std::size_t k = limit;
  while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
  return text.substr(0, k);
}

K8sPodLogs split_log_lines(std::string_view text, std::size_t limit, bool timestamps) {
  K8sPodLogs out;
  // Must be set before the cut, which makes the size fit the limit.
  out.truncated = text.size() > limit;
  text = kept_log_text(text, limit);
  std::size_t start = 0;
  // A final newline ends the last line and does not open an empty one.
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = nl + 1;
    }
    if (timestamps) {
      auto [ts, message] = split_log_line(line);
      out.lines.push_back({std::move(ts), std::move(message)});
    } else {
      out.lines.push_back({std::nullopt, std::string(line)});
    }
  }
  return out;
}

}  // namespace tidewharf::core::k8s
