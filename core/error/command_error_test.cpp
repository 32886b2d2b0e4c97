#include "core/error/command_error.hpp"

#include <gtest/gtest.h>

#include "core/error/command_error_json.hpp"

namespace tidewharf::core::error {
namespace {

using K = CommandError::Kind;

TEST(CommandError, TypeMessageAndDisplayOfEveryVariant) {
  struct Case {
    CommandError error;
    std::string type, message, display;
  } cases[] = {
      {CommandError(K::LockError), "LockError", "operation would block",
       "Failed to acquire lock: operation would block"},
      {CommandError(K::ForwardClientError, "x"), "ForwardClientError", "x", "Forwarding client error: x"},
      {CommandError(K::NoClientFound), "NoClientFound", "No client found", "No client found"},
      {CommandError(DockerError::api(404, "No such container: c1")), "DockerApiError",
       "Docker responded with status code 404: No such container: c1", "Docker responded with status code 404: No such container: c1"},
      {CommandError(K::UnHealthyClient), "UnHealthyClient", "Unhealthy client", "Unhealthy client"},
      {CommandError(K::SerializeError, "expected value at line 1 column 1"), "SerializeError",
       "expected value at line 1 column 1", "expected value at line 1 column 1"},
      {CommandError(K::Error, "boom"), "Error", "boom", "boom"},
      {CommandError(K::NoRunningContainers), "NoRunningContainers", "No running containers",
       "No running containers"},
      {CommandError(K::CloseChannelNotFound), "CloseChannelNotFound", "Close channel not found",
       "Close channel not found"},
      {CommandError(K::ContainerNotFound), "ContainerNotFound", "Container not found", "Container not found"},
      {CommandError(K::ContainerNotRunning), "ContainerNotRunning", "Container not running",
       "Container not running"},
      {CommandError(K::FailedToStartExec), "FailedToStartExec", "Failed to start exec", "Failed to start exec"},
      {CommandError(K::ExecIdNotFound), "ExecIdNotFound", "Exec ID not found for container",
       "Exec ID not found for container"},
      {CommandError(K::InternalServerError, "x"), "InternalServerError", "x", "Internal server error: x"},
      {CommandError(K::ForwardError, "x"), "ForwardError", "x", "Forward error: x"},
      {CommandError(K::ShellError, "x"), "ShellError", "x", "Shell error: x"},
      {CommandError(K::FromUtf8Error, "x"), "FromUtf8Error", "x", "FromUtf8Error: x"},
      {CommandError(K::DecodeError, "x"), "DecodeError", "x", "Decode error: x"},
      {CommandError(IoError::from(std::make_error_code(std::errc::no_such_file_or_directory))), "IoError",
       "No such file or directory", "IO error: No such file or directory"},
      {CommandError(K::HttpClientError, "x"), "HttpClientError", "x", "HTTP request error: x"},
      {CommandError(K::Command, "x"), "Command", "x", "Command error: x"},
      {CommandError::other("x"), "Other", "x", "Other error: x"},
      {CommandError(K::RegistryError, "x"), "RegistryError", "x", "Registry error: x"},
      {CommandError(K::KubeClientError, "x"), "KubeClientError", "x", "Kube client error: x"},
      {CommandError(K::K3dNotInstalled), "K3dNotInstalled", "k3d not installed", "k3d not installed"},
      {CommandError(K::K3dCommandFailed, "x"), "K3dCommandFailed", "x", "k3d command failed: x"},
      {CommandError(K::ClusterNotFound, "x"), "ClusterNotFound", "x", "Cluster not found: x"},
      {CommandError(K::NamespaceNotFound, "x"), "NamespaceNotFound", "x", "Namespace not found: x"},
      {CommandError(K::Conflict, "x"), "Conflict", "x", "Conflict: x"},
      {CommandError(K::NotFound, "pod p1"), "NotFound", "pod p1", "Not found: pod p1"},
      {CommandError(K::KubeconfigParseError, "x"), "KubeconfigParseError", "x", "Kubeconfig parse error: x"},
      {CommandError(K::PortForwardFailed, "x"), "PortForwardFailed", "x", "Port forward failed: x"},
      {CommandError::daemon_unavailable("not running"), "DaemonUnavailable", "Daemon unavailable: not running",
       "Daemon unavailable: not running"},
      {CommandError(CommandError::Dispatch{"not_found", "no such rule", std::nullopt}), "DaemonDispatch",
       "no such rule", "Daemon dispatch failed [not_found]: no such rule"},
      {CommandError(K::Other, ""), "Other", "", "Other error: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.type_tag(), c.type);
    EXPECT_EQ(c.error.message(), c.message) << c.type;
    EXPECT_EQ(std::string(c.error.what()), c.display) << c.type;
    EXPECT_EQ(command_error_json(c.error)["type"], c.type);
    EXPECT_EQ(command_error_json(c.error)["message"], c.message);
    const CommandErrorBody body = command_error_body(c.error);
    EXPECT_EQ(command_error_body_json(body).dump(),
              nlohmann::ordered_json({{"type", c.type}, {"message", c.message}}).dump());
  }
}

TEST(CommandError, JsonFormOfTheDaemonVariants) {
  struct Case {
    CommandError error;
    std::string json;
  } cases[] = {
      {CommandError::daemon_unavailable("spawn failed"),
       R"({"type":"DaemonUnavailable","message":"Daemon unavailable: spawn failed","reason":"spawn failed"})"},
      {CommandError(CommandError::Dispatch{"rpc_failed", "m", std::nullopt}),
       R"({"type":"DaemonDispatch","message":"m","code":"rpc_failed"})"},
      {CommandError(CommandError::Dispatch{"rpc_failed", "m", nlohmann::json::parse(R"({"id":"r1","n":[1,2]})")}),
       R"({"type":"DaemonDispatch","message":"m","code":"rpc_failed","details":{"id":"r1","n":[1,2]}})"},
      {CommandError(CommandError::Dispatch{"rpc_failed", "m", nlohmann::json(7)}),
       R"({"type":"DaemonDispatch","message":"m","code":"rpc_failed","details":7})"},
      {CommandError(K::NotFound, "x"), R"({"type":"NotFound","message":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_error_json(c.error).dump(), c.json);
}

TEST(CommandError, RefusesAPayloadTheVariantDoesNotCarry) {
  EXPECT_THROW((void)CommandError(K::NoClientFound, "x"), std::invalid_argument);
  EXPECT_THROW((void)CommandError(K::Conflict), std::invalid_argument);
}

}  // namespace
}  // namespace tidewharf::core::error
