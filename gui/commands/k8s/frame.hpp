#pragma once

// The frame every Kubernetes browsing command runs in: its arguments read
// in order (args.hpp, the first failure the shell's text), the client of
// "clusterId", the body's failures converted (a core operation's
// CoreApiError, a request of the body's own KubeError), and the answer
// written once.

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error_conversions.hpp"
#include "core/error/core_api_error.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/object.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/sections.hpp"
#include "json/error.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands::k8s {

// The client connected under the id; ClusterNotFound (the id as given)
// before anything is sent.
boost::asio::awaitable<state::KubeClient> frame_client(const CommandContext& ctx, const std::string& cluster_id);

// A core operation's result; its CoreApiError as the command's.
template <class T>
boost::asio::awaitable<T> run_core_op(boost::asio::awaitable<T> operation) {
  std::optional<core::error::CommandError> failure;
  try {
    co_return co_await std::move(operation);
  } catch (const core::error::CoreApiError& e) {
    failure = core::error::engine_error_into_command_error(e);
  }
  throw std::move(*failure);
}

// A request the body makes itself; the client's failure as KubeClientError.
template <class T>
boost::asio::awaitable<T> run_client_request(boost::asio::awaitable<T> request) {
  std::optional<core::error::CommandError> failure;
  try {
    co_return co_await std::move(request);
  } catch (const core::k8s::api::KubeError& e) {
    failure = core::error::k8s_client_error_into_command_error(e);
  }
  throw std::move(*failure);
}

// The refusal the shell answers as a plain string (a writer's failure).
inline InvalidArgs plain_text_failure(std::string text) { return InvalidArgs(std::move(text)); }

// The record's text, written once; a writer failure is answered as its
// text, after `prefix` ("JSON error: " for the commands that say so).
template <class T>
std::string written_answer(const T& record, const std::string& prefix = "") {
  std::optional<std::string> failure;
  try {
    return ::tidewharf::json::to_text(record);
  } catch (const ::tidewharf::json::Error& e) {
    failure = prefix + e.what();
  }
  throw plain_text_failure(std::move(*failure));
}

// The shapes most browsing commands share, each running one core
// operation unchanged: {clusterId, namespace?} and {clusterId} lists,
// {clusterId, namespace, name} and {clusterId, name} details. `Answer`
// picks what of the result is written (the whole record by default).
struct WholeResult {
  template <class T>
  const T& operator()(const T& result) const {
    return result;
  }
};
struct ItemsOnly {
  template <class T>
  const auto& operator()(const T& result) const {
    return result.items;
  }
};

template <auto Operation, class Answer = WholeResult>
boost::asio::awaitable<std::string> namespaced_list_command(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = optional_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto client = co_await frame_client(ctx, id);
  const auto result = co_await run_core_op(Operation(std::move(client), std::move(ns)));
  co_return written_answer(Answer{}(result));
}

// {clusterId, namespace}: the list of that one namespace, the text as given.
template <auto Operation>
boost::asio::awaitable<std::string> namespace_list_command(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto client = co_await frame_client(ctx, id);
  const auto result = co_await run_core_op(Operation(std::move(client), std::move(ns)));
  co_return written_answer(result);
}

template <auto Operation, class Answer = WholeResult>
boost::asio::awaitable<std::string> cluster_list_command(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto client = co_await frame_client(ctx, id);
  const auto result = co_await run_core_op(Operation(std::move(client)));
  co_return written_answer(Answer{}(result));
}

// `name_key` is a string literal ("podName" for the pod commands).
template <auto Operation>
boost::asio::awaitable<std::string> namespaced_get_command(const CommandContext& ctx, Invocation& inv,
                                                           const char* name_key = "name") {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  auto name = required_arg<std::string>(inv.args(), inv.name(), name_key);
  auto client = co_await frame_client(ctx, id);
  const auto result = co_await run_core_op(Operation(std::move(client), std::move(ns), std::move(name)));
  co_return written_answer(result);
}

template <auto Operation>
boost::asio::awaitable<std::string> cluster_get_command(const CommandContext& ctx, Invocation& inv) {
  const auto id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  auto name = required_arg<std::string>(inv.args(), inv.name(), "name");
  auto client = co_await frame_client(ctx, id);
  const auto result = co_await run_core_op(Operation(std::move(client), std::move(name)));
  co_return written_answer(result);
}

// A Service's selector when it has one; else PortForwardFailed "Service
// without selector does not support port forwarding". Only presence counts.
core::k8s::StringMap require_service_selector(const std::optional<core::k8s::StringMap>& selector);

}  // namespace tidewharf::gui::commands::k8s
