/*
 * Defines the records that compose lines parse into, and describes each to a visitor that ties
 * names to member pointers. Each describe overload is picked by its unnamed pointer parameter, so
 * no record object is needed to describe one. Shared options live in one record that others embed,
 * and ComposeCommands gathers the subcommands into a variant. A field added to a record needs a
 * matching line in its describe function.
 */
#pragma once

// `compose` and its subcommands.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// The options that travel with a compose call to the compose command line.
struct ComposeGlobalCommandArgs {
  // Declaration order matters: the tests fill this record by position.
  std::string project_name;
  std::optional<std::string> working_dir;
  std::optional<std::string> config_files;  // one text, commas and all
  std::optional<std::string> env_file;
  std::optional<std::string> profile;
  std::optional<std::string> progress;
  bool dry_run = false;
  bool operator==(const ComposeGlobalCommandArgs&) const = default;
};
template <class V>
void describe(V& v, const ComposeGlobalCommandArgs*) {
  using G = ComposeGlobalCommandArgs;
  // Names are written with underscores here and appear on the command line with hyphens, so
  // working_dir is typed --working-dir, while the positional shows as <PROJECT_NAME>.
  v.positional("project_name", &G::project_name);
  v.option("working_dir", &G::working_dir);
  v.option("config_files", &G::config_files);
  v.option("env_file", &G::env_file);
  v.option("profile", &G::profile);
  v.option("progress", &G::progress);
  v.option("dry_run", &G::dry_run);
}

struct ComposeUpCommand {
  ComposeGlobalCommandArgs global;
  bool detach = false;
  bool attach = false;
  bool operator==(const ComposeUpCommand&) const = default;
};
template <class V>
void describe(V& v, const ComposeUpCommand*) {
  // Puts the shared arguments on this command itself, so "up shop --dry-run" fills global.dry_run.
  v.embed(&ComposeUpCommand::global);
  // Each option names the other as a conflict. Both may be absent, which leaves both fields false.
  v.option("detach", &ComposeUpCommand::detach, {.conflicts = {"attach"}});
  v.option("attach", &ComposeUpCommand::attach, {.conflicts = {"detach"}});
}

struct ComposePullCommand {
  ComposeGlobalCommandArgs global;
  std::optional<std::string> service;
  bool json = false;
  bool operator==(const ComposePullCommand&) const = default;
};
template <class V>
void describe(V& v, const ComposePullCommand*) {
  v.embed(&ComposePullCommand::global);
  v.option("service", &ComposePullCommand::service);
  v.option("json", &ComposePullCommand::json);
}

// Shared by restart, stop and start, which take the same arguments and differ only in the type
// that wraps this record.
struct ComposeServiceCommand {
  ComposeGlobalCommandArgs global;
  std::optional<std::string> service;
  bool operator==(const ComposeServiceCommand&) const = default;
};
template <class V>
void describe(V& v, const ComposeServiceCommand*) {
  v.embed(&ComposeServiceCommand::global);
  v.option("service", &ComposeServiceCommand::service);
}

// Holds its own project_name instead of embedding the shared record, so options such as --dry-run
// are refused here.
struct ComposeRemoveCommand {
  std::string project_name;
  bool remove_volumes = false;
  bool operator==(const ComposeRemoveCommand&) const = default;
};
template <class V>
void describe(V& v, const ComposeRemoveCommand*) {
  v.positional("project_name", &ComposeRemoveCommand::project_name);
  v.option("remove_volumes", &ComposeRemoveCommand::remove_volumes);
}

struct ComposeDeployCommand {
  std::string project_name;
  std::string compose_file;
  // A list takes one value per occurrence: "--env A=1 --env B=2" gives two entries in that order.
  std::vector<std::string> env;
  bool operator==(const ComposeDeployCommand&) const = default;
};
template <class V>
void describe(V& v, const ComposeDeployCommand*) {
  v.positional("project_name", &ComposeDeployCommand::project_name);
  v.positional("compose_file", &ComposeDeployCommand::compose_file);
  v.option("env", &ComposeDeployCommand::env);
}

// Every subcommand gets its own struct, even where the fields are the same, because the variant
// tells them apart by type alone. With plain ComposeServiceCommand entries, Stop and Start could
// not be distinguished.
struct ComposeCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Pull : ComposePullCommand {};
  struct Up : ComposeUpCommand {};
  struct Restart : ComposeServiceCommand {};
  struct Stop : ComposeServiceCommand {};
  struct Start : ComposeServiceCommand {};
  struct Remove : ComposeRemoveCommand {};
  struct Deploy : ComposeDeployCommand {};
  // A default-constructed value holds List, the first alternative, so List here does not by itself
  // prove that a line was parsed.
  std::variant<List, Pull, Up, Restart, Stop, Start, Remove, Deploy> value;
};
template <class V>
void describe_choice(V& v, const ComposeCommands*) {
  using C = ComposeCommands;
  v.template sub<C::List>("list");
  v.template sub<C::Pull>("pull");
  v.template sub<C::Up>("up");
  v.template sub<C::Restart>("restart");
  v.template sub<C::Stop>("stop");
  v.template sub<C::Start>("start");
  // The extra name makes "compose down" parse to the same Remove type, though help lists only
  // "remove".
  v.template sub<C::Remove>("remove", "", {"down"});
  v.template sub<C::Deploy>("deploy");
}

}  // namespace tidewharf::cli::grammar
