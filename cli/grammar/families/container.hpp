/*
 * Defines the records that parsed `container` command lines are stored in, and describes their
 * arguments to a visitor. A record with fields has a `describe` overload that pairs argument names
 * with member pointers; its own pointer parameter is never read and only selects the overload.
 * `describe_choice` ties each subcommand word to an alternative of `ContainerCommands::value`.
 * Because those alternatives derive from the shared records, a pointer to one converts to its base
 * and reaches the base's `describe`.
 */
#pragma once

// `container` and its subcommands; backup and restore in container_backup.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cli/grammar/families/container_backup.hpp"
#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// Base of the subcommands that take a name and nothing else, such as Inspect, Start and Pause.
struct ContainerNameCommand {
  std::string name;
  bool operator==(const ContainerNameCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerNameCommand*) {
  v.positional("name", &ContainerNameCommand::name);
}

struct ContainerStopCommand {
  std::string name;
  // Empty when the option is absent, which stays distinct from an explicit 0. The type is signed,
  // so `--timeout=-5` is stored as -5.
  std::optional<std::int64_t> timeout;
  bool operator==(const ContainerStopCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerStopCommand*) {
  v.positional("name", &ContainerStopCommand::name);
  v.option("timeout", &ContainerStopCommand::timeout);
}

struct ContainerRestartCommand {
  std::string name;
  std::optional<std::int64_t> timeout;  // pointer width, 64 bits here
  bool operator==(const ContainerRestartCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerRestartCommand*) {
  v.positional("name", &ContainerRestartCommand::name);
  v.option("timeout", &ContainerRestartCommand::timeout);
}

// Tests build this record by position, as in `{"web", true, true}`. Swapping the two flags would
// still compile and silently change what such initialisers mean.
struct ContainerRemoveCommand {
  std::string name;
  bool force = false;
  bool volumes = false;
  bool operator==(const ContainerRemoveCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerRemoveCommand*) {
  v.positional("name", &ContainerRemoveCommand::name);
  v.option("force", &ContainerRemoveCommand::force);
  v.option("volumes", &ContainerRemoveCommand::volumes);
}

struct ContainerRenameCommand {
  std::string name;
  std::string new_name;
  bool operator==(const ContainerRenameCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerRenameCommand*) {
  // The order of the positional calls is the order on the command line: `container rename old new`
  // puts `old` in name and `new` in new_name.
  v.positional("name", &ContainerRenameCommand::name);
  v.positional("new_name", &ContainerRenameCommand::new_name);
}

struct ContainerCreateCommand {
  std::string name;
  std::string image;
  std::optional<std::string> platform;
  std::optional<std::string> config;  // JSON text, judged by the dispatcher
  bool operator==(const ContainerCreateCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerCreateCommand*) {
  v.positional("name", &ContainerCreateCommand::name);
  v.positional("image", &ContainerCreateCommand::image);
  v.option("platform", &ContainerCreateCommand::platform);
  v.option("config", &ContainerCreateCommand::config);
}

struct ContainerCommitCommand {
  std::string name;
  std::optional<std::string> repo;
  std::optional<std::string> tag;
  std::optional<std::string> comment;
  std::optional<std::string> author;
  bool pause = false;
  bool operator==(const ContainerCommitCommand&) const = default;
};
template <class V>
void describe(V& v, const ContainerCommitCommand*) {
  v.positional("name", &ContainerCommitCommand::name);
  v.option("repo", &ContainerCommitCommand::repo);
  v.option("tag", &ContainerCommitCommand::tag);
  v.option("comment", &ContainerCommitCommand::comment);
  v.option("author", &ContainerCommitCommand::author);
  v.option("pause", &ContainerCommitCommand::pause);
}

struct LogsCommand {
  std::string container;
  bool follow = false;
  // The grammar keeps tail, since and until as text, so values such as `all`, `1h` and `now` are
  // stored unchanged.
  std::optional<std::string> tail;
  std::optional<std::string> since;
  std::optional<std::string> until;
  bool timestamps = false;
  bool json = false;
  bool operator==(const LogsCommand&) const = default;
};
template <class V>
void describe(V& v, const LogsCommand*) {
  v.positional("container", &LogsCommand::container);
  // The short name works beside the long one, and short flags can be joined: `-ft` sets follow and
  // timestamps. Writing `-f --follow` counts as a repeat and is a usage error.
  v.option("follow", &LogsCommand::follow, {.short_name = 'f'});
  v.option("tail", &LogsCommand::tail);
  v.option("since", &LogsCommand::since);
  v.option("until", &LogsCommand::until);
  v.option("timestamps", &LogsCommand::timestamps, {.short_name = 't'});
  v.option("json", &LogsCommand::json);
}

struct StatsCommand {
  std::string container;
  bool operator==(const StatsCommand&) const = default;
};
template <class V>
void describe(V& v, const StatsCommand*) {
  v.positional("container", &StatsCommand::container);
}

struct TerminalCommand {
  std::string container;
  // The same default stands again as default_value in the `describe` overload, where the help text
  // gets its `[default: /bin/sh]`. Change both together.
  std::string shell = "/bin/sh";
  std::optional<std::string> user;
  bool operator==(const TerminalCommand&) const = default;
};
template <class V>
void describe(V& v, const TerminalCommand*) {
  v.positional("container", &TerminalCommand::container);
  v.option("shell", &TerminalCommand::shell, {.default_value = "/bin/sh"});
  v.option("user", &TerminalCommand::user);
}

// Start and Pause hold the same fields, so only the type of the alternative tells them apart.
// Putting ContainerNameCommand itself in the variant several times would make `std::get` by type
// ill-formed. The derived types add no fields, so casting one to its base loses nothing.
struct ContainerCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Inspect : ContainerNameCommand {};
  struct BackupTargets : ContainerNameCommand {};
  struct BackupPreview : BackupPreviewCommand {};
  struct Backup : BackupCommand {};
  struct Restore : RestoreCommand {};
  struct Start : ContainerNameCommand {};
  struct Stop : ContainerStopCommand {};
  struct Restart : ContainerRestartCommand {};
  struct Pause : ContainerNameCommand {};
  struct Unpause : ContainerNameCommand {};
  struct Remove : ContainerRemoveCommand {};
  struct Rename : ContainerRenameCommand {};
  struct Create : ContainerCreateCommand {};
  struct Commit : ContainerCommitCommand {};
  struct Logs : LogsCommand {};
  struct Stats : StatsCommand {};
  struct Terminal : TerminalCommand {};
  // A default-constructed variant holds its first alternative, here List.
  std::variant<List, Inspect, BackupTargets, BackupPreview, Backup, Restore, Start, Stop, Restart, Pause, Unpause,
               Remove, Rename, Create, Commit, Logs, Stats, Terminal>
      value;
};
template <class V>
void describe_choice(V& v, const ContainerCommands*) {
  using C = ContainerCommands;
  // A new subcommand needs its struct, its place in the variant and a line here. The help lists
  // the commands in this order, and the words are literal, so hyphens are written out as in
  // `backup-targets`.
  v.template sub<C::List>("list");
  v.template sub<C::Inspect>("inspect");
  v.template sub<C::BackupTargets>("backup-targets");
  v.template sub<C::BackupPreview>("backup-preview");
  v.template sub<C::Backup>("backup");
  v.template sub<C::Restore>("restore");
  v.template sub<C::Start>("start");
  v.template sub<C::Stop>("stop");
  v.template sub<C::Restart>("restart");
  v.template sub<C::Pause>("pause");
  v.template sub<C::Unpause>("unpause");
  v.template sub<C::Remove>("remove");
  v.template sub<C::Rename>("rename");
  v.template sub<C::Create>("create");
  v.template sub<C::Commit>("commit");
  v.template sub<C::Logs>("logs");
  v.template sub<C::Stats>("stats");
  v.template sub<C::Terminal>("terminal");
}

}  // namespace tidewharf::cli::grammar
