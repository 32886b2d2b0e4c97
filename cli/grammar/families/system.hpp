#pragma once

// `events`, `host`, `schema`, `call` and `system`.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

struct EventsCommand {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::vector<std::string> filter;
  bool operator==(const EventsCommand&) const = default;
};
template <class V>
void describe(V& v, const EventsCommand*) {
  v.option("since", &EventsCommand::since);
  v.option("until", &EventsCommand::until);
  v.option("filter", &EventsCommand::filter);
}

struct HostCommands {
  struct Current {
    bool operator==(const Current&) const = default;
  };
  struct Use {
    std::string host_id;
    bool operator==(const Use&) const = default;
  };
  std::variant<Current, Use> value;
  bool operator==(const HostCommands&) const = default;
};
template <class V>
void describe(V& v, const HostCommands::Use*) {
  v.positional("host_id", &HostCommands::Use::host_id);
}
template <class V>
void describe_choice(V& v, const HostCommands*) {
  v.template sub<HostCommands::Current>("current");
  v.template sub<HostCommands::Use>("use");
}

struct SchemaCommand {
  std::optional<std::string> rpc;
  std::optional<std::string> format;
  bool operator==(const SchemaCommand&) const = default;
};
template <class V>
void describe(V& v, const SchemaCommand*) {
  v.positional("rpc", &SchemaCommand::rpc);
  v.option("format", &SchemaCommand::format);
}

struct CallCommand {
  std::string rpc;
  std::string params;  // the method's parameters as JSON text, decoded by the dispatcher
  bool operator==(const CallCommand&) const = default;
};
template <class V>
void describe(V& v, const CallCommand*) {
  v.positional("rpc", &CallCommand::rpc);
  v.positional("params", &CallCommand::params);
}

struct SystemPruneCommand {
  bool containers = false;
  bool images = false;
  bool networks = false;
  bool volumes = false;
  bool build_cache = false;
  bool operator==(const SystemPruneCommand&) const = default;
};
template <class V>
void describe(V& v, const SystemPruneCommand*) {
  v.option("containers", &SystemPruneCommand::containers);
  v.option("images", &SystemPruneCommand::images);
  v.option("networks", &SystemPruneCommand::networks);
  v.option("volumes", &SystemPruneCommand::volumes);
  v.option("build_cache", &SystemPruneCommand::build_cache);
}

struct SystemCommands {
  struct Df {
    bool operator==(const Df&) const = default;
  };
  struct Info {
    bool operator==(const Info&) const = default;
  };
  struct Prune : SystemPruneCommand {
    bool operator==(const Prune&) const = default;
  };
  struct Ping {
    std::string address;
    bool operator==(const Ping&) const = default;
  };
  std::variant<Df, Info, Prune, Ping> value;
  bool operator==(const SystemCommands&) const = default;
};
template <class V>
void describe(V& v, const SystemCommands::Ping*) {
  v.positional("address", &SystemCommands::Ping::address);
}
template <class V>
void describe_choice(V& v, const SystemCommands*) {
  v.template sub<SystemCommands::Df>("df");
  v.template sub<SystemCommands::Info>("info");
  v.template sub<SystemCommands::Prune>("prune");
  v.template sub<SystemCommands::Ping>("ping");
}

}  // namespace tidewharf::cli::grammar
