#pragma once

// `wsl` and its subcommands, with the nested `config` family.

#include <string>
#include <variant>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

// The records that hold only the JSON output switch.
#define TIDEWHARF_WSL_JSON_RECORD(Name)          \
  struct Name {                                  \
    bool json = false;                           \
    bool operator==(const Name&) const = default; \
  };                                             \
  template <class V>                             \
  void describe(V& v, const Name*) {             \
    v.option("json", &Name::json);               \
  }
TIDEWHARF_WSL_JSON_RECORD(WslStatusCommand)
TIDEWHARF_WSL_JSON_RECORD(WslSetupCommand)
TIDEWHARF_WSL_JSON_RECORD(WslStartCommand)
TIDEWHARF_WSL_JSON_RECORD(WslConfigReadCommand)
TIDEWHARF_WSL_JSON_RECORD(WslResourcesCommand)
#undef TIDEWHARF_WSL_JSON_RECORD

struct WslStopCommand {
  bool operator==(const WslStopCommand&) const = default;
};
struct WslUnregisterCommand {
  bool operator==(const WslUnregisterCommand&) const = default;
};

struct WslConfigApplyCommand {
  std::string file;
  bool json = false;
  bool operator==(const WslConfigApplyCommand&) const = default;
};
template <class V>
void describe(V& v, const WslConfigApplyCommand*) {
  v.positional("file", &WslConfigApplyCommand::file);
  v.option("json", &WslConfigApplyCommand::json);
}

struct WslConfigCommands {
  struct Read : WslConfigReadCommand {};
  struct Apply : WslConfigApplyCommand {};
  std::variant<Read, Apply> value;
};
template <class V>
void describe_choice(V& v, const WslConfigCommands*) {
  v.template sub<WslConfigCommands::Read>("read");
  v.template sub<WslConfigCommands::Apply>("apply");
}

struct WslCommands {
  struct Status : WslStatusCommand {};
  struct Setup : WslSetupCommand {};
  struct Start : WslStartCommand {};
  struct Stop : WslStopCommand {};
  struct Config : WslConfigCommands {};
  struct Resources : WslResourcesCommand {};
  struct Unregister : WslUnregisterCommand {};
  std::variant<Status, Setup, Start, Stop, Config, Resources, Unregister> value;
};
template <class V>
void describe_choice(V& v, const WslCommands*) {
  using C = WslCommands;
  v.template sub<C::Status>("status");
  v.template sub<C::Setup>("setup");
  v.template sub<C::Start>("start");
  v.template sub<C::Stop>("stop");
  v.template sub<C::Config>("config");
  v.template sub<C::Resources>("resources");
  v.template sub<C::Unregister>("unregister");
}

}  // namespace tidewharf::cli::grammar
