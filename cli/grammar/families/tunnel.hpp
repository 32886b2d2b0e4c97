#pragma once

// `tunnel` and its subcommands.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

struct TunnelStatusCommand {
  bool json = false;
  bool operator==(const TunnelStatusCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelStatusCommand*) {
  v.option("json", &TunnelStatusCommand::json);
}

struct TunnelInstallCommand {
  bool json = false;
  bool operator==(const TunnelInstallCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelInstallCommand*) {
  v.option("json", &TunnelInstallCommand::json);
}

struct TunnelTargetsCommand {
  std::string container;
  bool operator==(const TunnelTargetsCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelTargetsCommand*) {
  v.positional("container", &TunnelTargetsCommand::container);
}

struct TunnelCreateCommand {
  std::string container;
  std::vector<std::uint16_t> host_port;
  std::optional<std::string> host_ip;  // one address for every host port
  bool all = false;
  bool install = false;
  bool json = false;
  bool operator==(const TunnelCreateCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelCreateCommand*) {
  v.positional("container", &TunnelCreateCommand::container);
  v.option("host_port", &TunnelCreateCommand::host_port, {.conflicts = {"all"}});
  v.option("host_ip", &TunnelCreateCommand::host_ip, {.requires_ = {"host_port"}});
  v.option("all", &TunnelCreateCommand::all, {.conflicts = {"host_port"}});
  v.option("install", &TunnelCreateCommand::install);
  v.option("json", &TunnelCreateCommand::json);
}

struct TunnelListCommand {
  bool all_hosts = false;
  bool operator==(const TunnelListCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelListCommand*) {
  v.option("all_hosts", &TunnelListCommand::all_hosts);
}

struct TunnelCloseCommand {
  std::string container;
  std::uint16_t host_port = 0;
  std::optional<std::string> host_ip;
  bool operator==(const TunnelCloseCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelCloseCommand*) {
  v.positional("container", &TunnelCloseCommand::container);
  v.option("host_port", &TunnelCloseCommand::host_port);
  v.option("host_ip", &TunnelCloseCommand::host_ip);
}

struct TunnelCloseContainerCommand {
  std::string container;
  bool operator==(const TunnelCloseContainerCommand&) const = default;
};
template <class V>
void describe(V& v, const TunnelCloseContainerCommand*) {
  v.positional("container", &TunnelCloseContainerCommand::container);
}

struct TunnelCommands {
  struct Status : TunnelStatusCommand {};
  struct Install : TunnelInstallCommand {};
  struct Targets : TunnelTargetsCommand {};
  struct Create : TunnelCreateCommand {};
  struct List : TunnelListCommand {};
  struct Close : TunnelCloseCommand {};
  struct CloseContainer : TunnelCloseContainerCommand {};
  std::variant<Status, Install, Targets, Create, List, Close, CloseContainer> value;
};
template <class V>
void describe_choice(V& v, const TunnelCommands*) {
  using C = TunnelCommands;
  v.template sub<C::Status>("status");
  v.template sub<C::Install>("install");
  v.template sub<C::Targets>("targets");
  v.template sub<C::Create>("create");
  v.template sub<C::List>("list");
  v.template sub<C::Close>("close");
  v.template sub<C::CloseContainer>("close-container");
}

}  // namespace tidewharf::cli::grammar
