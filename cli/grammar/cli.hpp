#pragma once

// The root of the command-line grammar: the global options and the fifteen
// top-level subcommands, and the parse entry.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/families/compose.hpp"
#include "cli/grammar/families/container.hpp"
#include "cli/grammar/families/hub.hpp"
#include "cli/grammar/families/image.hpp"
#include "cli/grammar/families/k8s.hpp"
#include "cli/grammar/families/network.hpp"
#include "cli/grammar/families/system.hpp"
#include "cli/grammar/families/trivy.hpp"
#include "cli/grammar/families/tunnel.hpp"
#include "cli/grammar/families/volume.hpp"
#include "cli/grammar/families/wsl.hpp"
#include "cli/grammar/record.hpp"
#include "cli/grammar/command_def.hpp"

namespace tidewharf::cli::grammar {

struct CliCommands {
  struct Compose : ComposeCommands {};
  struct Container : ContainerCommands {};
  struct Events : EventsCommand {};
  struct Host : HostCommands {};
  struct Hub : HubCommand {};
  struct Image : ImageCommands {};
  struct K8s : K8sCommands {};
  struct Network : NetworkCommands {};
  struct Schema : SchemaCommand {};
  struct Call : CallCommand {};
  struct System : SystemCommands {};
  struct Trivy : TrivyCommand {};
  struct Tunnel : TunnelCommands {};
  struct Volume : VolumeCommands {};
  struct Wsl : WslCommands {};
  std::variant<Compose, Container, Events, Host, Hub, Image, K8s, Network, Schema, Call, System, Trivy, Tunnel, Volume,
               Wsl>
      value;
};
template <class V>
void describe_choice(V& v, const CliCommands*) {
  using C = CliCommands;
  v.template sub<C::Compose>("compose");
  v.template sub<C::Container>("container");
  v.template sub<C::Events>("events");
  v.template sub<C::Host>("host");
  v.template sub<C::Hub>("hub");
  v.template sub<C::Image>("image");
  v.template sub<C::K8s>("k8s");
  v.template sub<C::Network>("network");
  v.template sub<C::Schema>("schema");
  v.template sub<C::Call>("call");
  v.template sub<C::System>("system");
  v.template sub<C::Trivy>("trivy");
  v.template sub<C::Tunnel>("tunnel");
  v.template sub<C::Volume>("volume");
  v.template sub<C::Wsl>("wsl");
}

// The parsed command line. `pretty`, `host` and `yes` are accepted before or
// after any subcommand.
struct Cli {
  bool pretty = false;
  std::optional<std::string> host;
  bool yes = false;
  CliCommands command;
};
template <class V>
void describe(V& v, const Cli*) {
  v.option("pretty", &Cli::pretty, {.global = true});
  v.option("host", &Cli::host, {.global = true});
  v.option("yes", &Cli::yes, {.short_name = 'y', .global = true});
  v.subcommands(&Cli::command);
}

inline constexpr const char* kProgramName = "tidewharf";

// The complete grammar: the command "tidewharf" with every family below it.
CommandDef build_cli_command();

// Where a parse that does not yield a record ends: the text, its stream and
// the process status (0 for help and version, 2 for the rest).
struct CliExit {
  std::string text;
  bool to_stderr = false;
  int exit_code = 0;
};

// Parses the process arguments (without the program path) into `Cli`, or
// says how the process must end.
std::variant<Cli, CliExit> try_parse_cli(const std::vector<std::string>& args);

// The program's parse entry: returns `Cli`, or prints the help, version or
// error text and ends the process with its status.
Cli parse_cli(int argc, char** argv);

}  // namespace tidewharf::cli::grammar
