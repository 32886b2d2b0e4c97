#pragma once

// `volume` and its subcommands.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

struct VolumeNameCommand {
  std::string name;
  bool operator==(const VolumeNameCommand&) const = default;
};
template <class V>
void describe(V& v, const VolumeNameCommand*) {
  v.positional("name", &VolumeNameCommand::name);
}

struct VolumeCreateCommand {
  std::string name;
  std::optional<std::string> driver;
  std::vector<std::string> driver_opt;
  std::vector<std::string> label;
  bool operator==(const VolumeCreateCommand&) const = default;
};
template <class V>
void describe(V& v, const VolumeCreateCommand*) {
  v.positional("name", &VolumeCreateCommand::name);
  v.option("driver", &VolumeCreateCommand::driver);
  v.option("driver_opt", &VolumeCreateCommand::driver_opt);
  v.option("label", &VolumeCreateCommand::label);
}

struct VolumeRemoveCommand {
  std::string name;
  bool force = false;
  bool operator==(const VolumeRemoveCommand&) const = default;
};
template <class V>
void describe(V& v, const VolumeRemoveCommand*) {
  v.positional("name", &VolumeRemoveCommand::name);
  v.option("force", &VolumeRemoveCommand::force);
}

struct VolumePruneCommand {
  std::vector<std::string> filter;
  bool operator==(const VolumePruneCommand&) const = default;
};
template <class V>
void describe(V& v, const VolumePruneCommand*) {
  v.option("filter", &VolumePruneCommand::filter);
}

struct VolumeCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Inspect : VolumeNameCommand {};
  struct Create : VolumeCreateCommand {};
  struct Remove : VolumeRemoveCommand {};
  struct Prune : VolumePruneCommand {};
  std::variant<List, Inspect, Create, Remove, Prune> value;
};
template <class V>
void describe_choice(V& v, const VolumeCommands*) {
  using C = VolumeCommands;
  v.template sub<C::List>("list", "", {"ls"});
  v.template sub<C::Inspect>("inspect");
  v.template sub<C::Create>("create");
  v.template sub<C::Remove>("remove");
  v.template sub<C::Prune>("prune");
}

}  // namespace tidewharf::cli::grammar
