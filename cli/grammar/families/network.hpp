/*
 * Describes what may follow `network`: a variant of subcommands, whose argument records are filled
 * from positionals and options. A visitor V learns the words from describe_choice and the fields
 * of a record from its describe overload, picked by the pointer type. Strings are required,
 * optionals may be absent, bools are flags that start false, and vectors collect repeated options.
 */
#pragma once

// `network` and its subcommands.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// Shared by `inspect` and `remove`, which both need just the network.
struct NetworkIdCommand {
  std::string id;
  bool operator==(const NetworkIdCommand&) const = default;
};
template <class V>
void describe(V& v, const NetworkIdCommand*) {
  v.positional("id", &NetworkIdCommand::id);
}

struct NetworkCreateCommand {
  std::string name;
  // Stays empty when not given, so the grammar does not choose a driver itself.
  std::optional<std::string> driver;
  bool internal = false;
  bool attachable = false;
  bool ingress = false;
  bool enable_ipv6 = false;
  // Entries are kept as typed, in order: `--option a=1 --option b=2,c=3` gives two elements, with
  // no split at the comma and no check for a key and value.
  std::vector<std::string> option;
  std::vector<std::string> label;
  bool operator==(const NetworkCreateCommand&) const = default;
};
template <class V>
void describe(V& v, const NetworkCreateCommand*) {
  v.positional("name", &NetworkCreateCommand::name);
  v.option("driver", &NetworkCreateCommand::driver);
  v.option("internal", &NetworkCreateCommand::internal);
  v.option("attachable", &NetworkCreateCommand::attachable);
  v.option("ingress", &NetworkCreateCommand::ingress);
  // Typed as `--enable-ipv6`; the spelling with an underscore is rejected.
  v.option("enable_ipv6", &NetworkCreateCommand::enable_ipv6);
  v.option("option", &NetworkCreateCommand::option);
  v.option("label", &NetworkCreateCommand::label);
}

struct NetworkConnectCommand {
  std::string id;
  std::string container;
  bool operator==(const NetworkConnectCommand&) const = default;
};
template <class V>
void describe(V& v, const NetworkConnectCommand*) {
  // The network comes first, then the container. Both are strings, so swapping these calls would
  // exchange them without a compile error.
  v.positional("id", &NetworkConnectCommand::id);
  v.positional("container", &NetworkConnectCommand::container);
}

// Has the positionals of connect plus a flag, which may stand before, between or after them.
struct NetworkDisconnectCommand {
  std::string id;
  std::string container;
  bool force = false;
  bool operator==(const NetworkDisconnectCommand&) const = default;
};
template <class V>
void describe(V& v, const NetworkDisconnectCommand*) {
  v.positional("id", &NetworkDisconnectCommand::id);
  v.positional("container", &NetworkDisconnectCommand::container);
  v.option("force", &NetworkDisconnectCommand::force);
}

// Inspect and Remove inherit the same record, so their separate types are what tells a lookup from
// a removal. A default-constructed value holds List.
struct NetworkCommands {
  struct List {
    bool operator==(const List&) const = default;
  };
  struct Inspect : NetworkIdCommand {};
  struct Create : NetworkCreateCommand {};
  struct Remove : NetworkIdCommand {};
  struct Connect : NetworkConnectCommand {};
  struct Disconnect : NetworkDisconnectCommand {};
  std::variant<List, Inspect, Create, Remove, Connect, Disconnect> value;
};
template <class V>
void describe_choice(V& v, const NetworkCommands*) {
  using C = NetworkCommands;
  // The words are listed in help in this order, which network_test.cpp compares exactly.
  v.template sub<C::List>("list");
  v.template sub<C::Inspect>("inspect");
  v.template sub<C::Create>("create");
  v.template sub<C::Remove>("remove");
  v.template sub<C::Connect>("connect");
  v.template sub<C::Disconnect>("disconnect");
}

}  // namespace tidewharf::cli::grammar
