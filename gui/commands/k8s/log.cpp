// A pod's log: followed into a front-end channel, read once within limits,
// and exported to a file.

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "core/error/command_error.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/line_reader.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/time.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/live.hpp"
#include "gui/commands/k8s/records.hpp"
#include "gui/commands/logs/log_batcher.hpp"
#include "gui/commands/logs/log_export.hpp"
#include "gui/commands/logs/logs.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "ipc_types/k8s.hpp"

namespace tidewharf::gui::commands::k8s {

namespace asio = boost::asio;
using core::error::CommandError;
using core::error::CoreApiError;
using core::k8s::api::KubeError;
using core::k8s::api::KubeLineReader;
using core::k8s::api::QueryParams;

std::string serialize_pod_log_lines(core::k8s::K8sPodLogs logs) {
  std::string out;
  out.reserve(128);
  out += json::to_text(logs);
  return out;
}

namespace {

// "2024-05-01T10:00:00Z": whole seconds, the fraction dropped.
std::string pod_log_since_param(const LogInstant& since) {
  std::string text = core::k8s::format_timestamp(LogInstant{since.seconds, 0});
  if (text.ends_with("+00:00")) text.replace(text.size() - 6, 6, "Z");
  return text;
}

// The lines of an open log body as a log batcher's source.
LogSource pod_log_line_source(core::k8s::api::KubeBodyStream body) {
  auto lines = std::make_shared<KubeLineReader>(std::move(body));
  auto next = [lines]() -> asio::awaitable<std::optional<LogSourceItem>> {
    std::optional<std::string> line = co_await lines->next();
    if (!line) co_return std::nullopt;
    co_return LogSourceItem{std::move(*line)};
  };
  return LogSource(std::move(next), [lines] { return lines->ready(); });
}

}  // namespace

namespace k8s_commands {

asio::awaitable<std::string> k8s_stream_pod_logs(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto pod = required_arg<std::string>(inv.args(), inv.name(), "podName");
  const auto option = required_arg<K8sLogStreamOption>(inv.args(), inv.name(), "option");
  auto channel = inv.channel();
  auto client = co_await frame_client(ctx, id);

  const bool follow = option.follow.value_or(true);
  const bool previous = option.previous.value_or(false);
  QueryParams params;
  if (option.container) params.emplace_back("container", *option.container);
  params.emplace_back("follow", follow ? "true" : "false");
  if (previous) params.emplace_back("previous", "true");
  if (option.since_time) params.emplace_back("sinceTime", pod_log_since_param(*option.since_time));
  if (option.tail_lines) params.emplace_back("tailLines", std::to_string(*option.tail_lines));
  params.emplace_back("timestamps", "true");
  // A followed log may say nothing for hours: its reads have no time-out.
  auto body = co_await run_client_request(
      core::k8s::api::stream_pod_log(std::move(client), ns, pod, std::move(params), follow));

  const std::string container = option.container.value_or("all");
  streams::StreamKey key = streams::build_stream_key(
      "k8s-logs", id + ":" + ns + ":" + pod + ":" + container + ":" + (previous ? "true" : "false"));
  LogBatcher batcher = run_log_batcher(pod + ":" + container, pod_log_line_source(std::move(body)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(batcher));
  co_return "null";
}

asio::awaitable<std::string> k8s_fetch_pod_logs(const CommandContext& ctx, Invocation& inv) {
  auto params = required_arg<ipc::K8sFetchPodLogsParams>(inv.args(), inv.name(), "params");
  // A sinceTime that does not parse fails before the cluster is looked up.
  std::optional<core::k8s::K8sPodLogsQuery> query;
  std::optional<CommandError> refused;
  try {
    query.emplace(core::k8s::normalize_k8s_fetch_logs_request(std::move(params)));
  } catch (const CoreApiError& e) {
    refused = core::error::engine_error_into_command_error(e);
  }
  if (refused) throw std::move(*refused);
  auto client = co_await frame_client(ctx, query->cluster_id);
  auto logs = co_await run_core_op(core::k8s::fetch_k8s_pod_logs(std::move(client), std::move(*query)));
  co_return serialize_pod_log_lines(std::move(logs));
}

namespace {

asio::awaitable<core::k8s::api::KubeBodyStream> open_export_log(const CommandContext& ctx, const std::string& id,
                                                                 const std::string& ns, const std::string& pod,
                                                                 const K8sExportPodLogsOption& option) {
  std::optional<std::string> failure;
  std::optional<state::KubeClient> client;
  try {
    client.emplace(co_await frame_client(ctx, id));
  } catch (const CommandError& e) {
    failure = e.what();
  }
  if (failure) throw ExportLogsFailure(std::move(*failure));
  QueryParams params;
  if (option.container) params.emplace_back("container", *option.container);
  if (option.previous.value_or(false)) params.emplace_back("previous", "true");
  if (option.since) params.emplace_back("sinceTime", pod_log_since_param(*option.since));
  params.emplace_back("tailLines", normalize_tail(option.tail));
  params.emplace_back("timestamps", "true");
  std::optional<core::k8s::api::KubeBodyStream> body;
  try {
    body.emplace(co_await core::k8s::api::stream_pod_log(std::move(*client), ns, pod, std::move(params), false));
  } catch (const KubeError& e) {
    failure = std::string("Failed to open log stream: ") + e.what();
  }
  if (failure) throw ExportLogsFailure(std::move(*failure));
  co_return std::move(*body);
}

}  // namespace

asio::awaitable<std::string> k8s_export_pod_logs(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  const auto pod = required_arg<std::string>(inv.args(), inv.name(), "podName");
  const auto save_path = required_arg<std::string>(inv.args(), inv.name(), "savePath");
  const auto option = required_arg<K8sExportPodLogsOption>(inv.args(), inv.name(), "option");
  KubeLineReader lines(co_await open_export_log(ctx, id, ns, pod, option));
  // The file is made only once the log is open and the filter compiles.
  auto opening = LogExportWriter::open(std::filesystem::path(save_path), option.format, "pod", pod, option.filter);
  LogExportWriter file = co_await std::move(opening);
  std::optional<std::string> failed;
  try {
    while (auto line = co_await lines.next()) {
      auto [timestamp, message] = split_log_line(*line);
      auto adding = file.add(std::move(timestamp), "stdout", std::move(message));
      co_await std::move(adding);
    }
  } catch (const KubeError& e) {
    failed = std::string("Failed to read k8s log line: ") + e.what();
  }
  if (failed) throw ExportLogsFailure(std::move(*failed));
  co_await file.finish();
  co_return "null";
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
