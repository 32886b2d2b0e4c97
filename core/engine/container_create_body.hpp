#pragma once

// The engine's container creation body (POST /containers/create): the
// container configuration with its HostConfig and NetworkingConfig, under
// the engine's own member names. A create call's free configuration is read
// into it, so that a configuration the engine could not take is refused
// before any request, and what is sent is what was read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::engine {

struct ContainerCreateBody {
  std::optional<std::string> hostname;
  std::optional<std::string> domainname;
  std::optional<std::string> user;
  std::optional<bool> attach_stdin;
  std::optional<bool> attach_stdout;
  std::optional<bool> attach_stderr;
  std::optional<std::map<std::string, nlohmann::json>> exposed_ports;
  std::optional<bool> tty;
  std::optional<bool> open_stdin;
  std::optional<bool> stdin_once;
  std::optional<std::vector<std::string>> env;
  std::optional<std::vector<std::string>> cmd;
  std::optional<nlohmann::json> healthcheck;
  std::optional<bool> args_escaped;
  std::optional<std::string> image;
  std::optional<std::map<std::string, nlohmann::json>> volumes;
  std::optional<std::string> working_dir;
  std::optional<std::vector<std::string>> entrypoint;
  std::optional<bool> network_disabled;
  std::optional<std::string> mac_address;
  std::optional<std::vector<std::string>> on_build;
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<std::string> stop_signal;
  std::optional<std::int64_t> stop_timeout;
  std::optional<std::vector<std::string>> shell;
  // Passed on as given: the engine reads them itself.
  std::optional<nlohmann::json> host_config;
  std::optional<nlohmann::json> networking_config;
};

}  // namespace tidewharf::core::engine

namespace tidewharf::json {

template <>
inline constexpr auto record<core::engine::ContainerCreateBody> = record_def<core::engine::ContainerCreateBody>(
    "ContainerCreateBody", field("Hostname", &core::engine::ContainerCreateBody::hostname).skip_if_empty(),
    field("Domainname", &core::engine::ContainerCreateBody::domainname).skip_if_empty(),
    field("User", &core::engine::ContainerCreateBody::user).skip_if_empty(),
    field("AttachStdin", &core::engine::ContainerCreateBody::attach_stdin).skip_if_empty(),
    field("AttachStdout", &core::engine::ContainerCreateBody::attach_stdout).skip_if_empty(),
    field("AttachStderr", &core::engine::ContainerCreateBody::attach_stderr).skip_if_empty(),
    field("ExposedPorts", &core::engine::ContainerCreateBody::exposed_ports).skip_if_empty(),
    field("Tty", &core::engine::ContainerCreateBody::tty).skip_if_empty(),
    field("OpenStdin", &core::engine::ContainerCreateBody::open_stdin).skip_if_empty(),
    field("StdinOnce", &core::engine::ContainerCreateBody::stdin_once).skip_if_empty(),
    field("Env", &core::engine::ContainerCreateBody::env).skip_if_empty(),
    field("Cmd", &core::engine::ContainerCreateBody::cmd).skip_if_empty(),
    field("Healthcheck", &core::engine::ContainerCreateBody::healthcheck).skip_if_empty(),
    field("ArgsEscaped", &core::engine::ContainerCreateBody::args_escaped).skip_if_empty(),
    field("Image", &core::engine::ContainerCreateBody::image).skip_if_empty(),
    field("Volumes", &core::engine::ContainerCreateBody::volumes).skip_if_empty(),
    field("WorkingDir", &core::engine::ContainerCreateBody::working_dir).skip_if_empty(),
    field("Entrypoint", &core::engine::ContainerCreateBody::entrypoint).skip_if_empty(),
    field("NetworkDisabled", &core::engine::ContainerCreateBody::network_disabled).skip_if_empty(),
    field("MacAddress", &core::engine::ContainerCreateBody::mac_address).skip_if_empty(),
    field("OnBuild", &core::engine::ContainerCreateBody::on_build).skip_if_empty(),
    field("Labels", &core::engine::ContainerCreateBody::labels).skip_if_empty(),
    field("StopSignal", &core::engine::ContainerCreateBody::stop_signal).skip_if_empty(),
    field("StopTimeout", &core::engine::ContainerCreateBody::stop_timeout).skip_if_empty(),
    field("Shell", &core::engine::ContainerCreateBody::shell).skip_if_empty(),
    field("HostConfig", &core::engine::ContainerCreateBody::host_config).skip_if_empty(),
    field("NetworkingConfig", &core::engine::ContainerCreateBody::networking_config).skip_if_empty());

// Compiled once, in container_create_body.cpp.
#define TIDEWHARF_CORE_ENGINE_CONTAINER_CREATE_BODY_RECORDS(X) \
  X(core::engine::ContainerCreateBody)
TIDEWHARF_CORE_ENGINE_CONTAINER_CREATE_BODY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
