/*
 * Compares the plans built from command lines with fixed RPC names, wire parameters and
 * confirmation flags, without sending anything. A line is parsed, then handed by command group to
 * the container, volume, network or system planner. The outcome is a direct call, a creation that
 * names its reservation spec, or a CliError for refused input, and the tests below cover each of
 * these.
 */
#include "cli/commands/planned_call.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"
#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::commands {
namespace {

using grammar::test::parse_ok;
using grammar::test::words;
using Commands = grammar::CliCommands;

// The container and system planners return a PlannedCall, the other two a Plan. The lambda's
// explicit return type converts them all to Plan, because std::visit needs one result type for all
// alternatives.
Plan plan_of(const std::string& line) {
  const auto cli = parse_ok(words(line));
  return std::visit(
      [&](const auto& command) -> Plan {
        using T = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<T, Commands::Container>) {
          return plan_container_call(command, cli.yes);
        } else if constexpr (std::is_same_v<T, Commands::Volume>) {
          return plan_volume_call(command, cli.yes);
        } else if constexpr (std::is_same_v<T, Commands::Network>) {
          return plan_network_call(command, cli.yes);
        } else if constexpr (std::is_same_v<T, Commands::System>) {
          return plan_system_call(command, cli.yes);
        } else {
          // ADD_FAILURE records the failure but does not stop, so an empty call is returned to
          // give this branch a value too.
          ADD_FAILURE() << "no plan for " << line;
          return PlannedCall{};
        }
      },
      cli.command.value);
}

// Options not given are mostly sent as null here, not left out: `container stop web` sends a null
// timeout, while 0 and -1 are sent as typed. `--yes` sets the confirmation for the remove and
// prune rows but not for start or disconnect. Without it a prune is still planned, with confirm
// false.
TEST(PlannedCalls, WireParametersOfTheUnaryCommands) {
  struct Case {
    std::string line;
    std::string rpc;
    std::string params;
    bool confirm;
  };
  // An absent `--force` is false for a container removal but null for a volume removal. The image
  // argument only fills a missing "Image": a config with "redis" or even null keeps its own value
  // over nginx. Filters with the same key are gathered in one list and split at the first `=`, so
  // `label=a=b` and `label=c` become {"label":["a=b","c"]}.
  const std::vector<Case> cases = {
      {"container list", "list_container", R"({"all":null,"filters":null,"limit":null,"size":null})", false},
      {"--yes container start web", "start_container", R"({"name":"web"})", false},
      {"container stop web", "stop_container", R"({"name":"web","timeout":null})", false},
      {"container restart web --timeout -1", "restart_container", R"({"name":"web","timeout":-1})", false},
      {"container stop web --timeout 0", "stop_container", R"({"name":"web","timeout":0})", false},
      {"container remove web", "remove_container", R"({"name":"web","options":{"force":false,"link":null,"v":false}})",
       false},
      {"--yes container remove web --volumes --force", "remove_container",
       R"({"name":"web","options":{"force":true,"link":null,"v":true}})", true},
      {"container rename web new", "rename_container", R"({"name":"web","newName":"new"})", false},
      {"container create web nginx", "create_container",
       R"({"config":{"Image":"nginx"},"params":{"name":"web","platform":null}})", false},
      {R"(container create web nginx --platform linux/arm64 --config {"Image":"redis","Tty":true})",
       "create_container", R"({"config":{"Image":"redis","Tty":true},"params":{"name":"web","platform":"linux/arm64"}})",
       false},
      {R"(container create web nginx --config {"Image":null})", "create_container",
       R"({"config":{"Image":null},"params":{"name":"web","platform":null}})", false},
      {"container commit web --pause", "commit_container",
       R"({"name":"web","options":{"author":null,"comment":null,"pause":true,"repo":null,"tag":null}})", false},
      {"container commit web --repo r", "commit_container",
       R"({"name":"web","options":{"author":null,"comment":null,"pause":null,"repo":"r","tag":null}})", false},
      {"container backup-targets web", "inspect_backup_targets", R"({"containerId":"web"})", false},
      {"container backup-preview /srv/a.tar", "preview_backup", R"({"archivePath":"/srv/a.tar"})", false},
      {"volume list", "list_volumes", R"({"filters":null})", false},
      {"volume ls", "list_volumes", R"({"filters":null})", false},
      {"volume inspect data", "inspect_volume", R"({"name":"data"})", false},
      {"--yes volume remove data", "remove_volume", R"({"name":"data","options":{"force":null}})", true},
      {"volume remove data --force", "remove_volume", R"({"name":"data","options":{"force":true}})", false},
      {"--yes volume prune --filter label=a=b --filter label=c", "prune_volumes",
       R"({"options":{"filters":{"label":["a=b","c"]}}})", true},
      {"volume prune", "prune_volumes", R"({"options":{"filters":null}})", false},
      {"network list", "list_networks", R"({"filters":null})", false},
      {"network inspect n1", "inspect_network", R"({"id":"n1"})", false},
      {"--yes network remove n1", "remove_network", R"({"id":"n1"})", true},
      {"network connect net1 web", "connect_container_to_network",
       R"({"config":{"container":"web","endpointConfig":null},"id":"net1"})", false},
      {"--yes network disconnect net1 web --force", "disconnect_container_from_network",
       R"({"config":{"container":"web","force":true},"id":"net1"})", false},
      {"network disconnect net1 web", "disconnect_container_from_network",
       R"({"config":{"container":"web","force":null},"id":"net1"})", false},
      {"system df", "system_df", "{}", false},
      {"system info", "docker_info", "{}", false},
      {"--yes system prune", "system_prune",
       R"({"buildCache":null,"containers":null,"images":null,"networks":null,"volumes":null})", true},
      {"system prune --volumes --build-cache", "system_prune",
       R"({"buildCache":true,"containers":null,"images":null,"networks":null,"volumes":true})", false},
  };
  for (const auto& c : cases) {
    // Kept in a variable because `call` points into it.
    const auto plan = plan_of(c.line);
    const auto* call = std::get_if<PlannedCall>(&plan);
    // Fatal on purpose: for a creation the pointer is null and the checks below would dereference
    // it.
    ASSERT_NE(call, nullptr) << c.line;
    EXPECT_EQ(call->rpc, c.rpc) << c.line;
    // dump() writes compact text with the keys sorted, as the default nlohmann object keeps them,
    // so the order in which a planner adds members does not matter.
    EXPECT_EQ(call->params.dump(), c.params) << c.line;
    EXPECT_EQ(call->confirm, c.confirm) << c.line;
  }
}

// The path is joined to the working directory but not tidied: from /work, `./a.tar` becomes
// /work/./a.tar. The table above shows that an absolute path is sent unchanged.
TEST(PlannedCalls, RelativeArchiveBecomesAbsolute) {
  const auto plan = plan_of("container backup-preview ./a.tar");
  const auto path = std::get<PlannedCall>(plan).params["archivePath"].get<std::string>();
  EXPECT_EQ(path, (std::filesystem::current_path() / "./a.tar").string());
}

TEST(PlannedCalls, CreationsGoThroughTheReservation) {
  const auto volume = std::get<PlannedCreate>(plan_of("volume create data --driver-opt a=b=c --label x="));
  // The specs are compared by address, so the plan must point at the shared constant itself and
  // not at a copy.
  EXPECT_EQ(volume.spec, &kVolumeCreate);
  // Pairs are cut at the first `=`: `a=b=c` gives key a with value b=c, and `x=` gives x an empty
  // value, which is accepted.
  EXPECT_EQ(volume.params.dump(), R"({"driver":null,"driverOpts":{"a":"b=c"},"labels":{"x":""},"name":"data"})");
  const auto network = std::get<PlannedCreate>(plan_of("network create n"));
  EXPECT_EQ(network.spec, &kNetworkCreate);
  // With no `--option` the member is null rather than an empty object; the next check shows it
  // turning into an object once a pair is given.
  EXPECT_EQ(network.params.dump(),
            R"({"attachable":null,"driver":null,"enableIpv6":null,"ingress":null,"internal":null,"ipam":null,)"
            R"("labels":null,"name":"n","options":null})");
  EXPECT_EQ(std::get<PlannedCreate>(plan_of("network create n --internal --option k=v")).params.dump(),
            R"({"attachable":null,"driver":null,"enableIpv6":null,"ingress":null,"internal":true,"ipam":null,)"
            R"("labels":null,"name":"n","options":{"k":"v"}})");
}

TEST(PlannedCalls, InputRefusedBeforeSending) {
  struct Case {
    std::string line;
    CliError::Kind kind;
    std::string message;
  };
  // `[1]` and `"x"` are valid JSON of the wrong type and give OtherError, while `{` does not parse
  // and gives JsonError. Where both a driver option and a label are bad, the driver option is the
  // one reported.
  const std::vector<Case> cases = {
      {"container create web nginx --config [1]", CliError::Kind::OtherError, "container config must be a JSON object"},
      {R"(container create web nginx --config "x")", CliError::Kind::OtherError,
       "container config must be a JSON object"},
      {"container create web nginx --config {", CliError::Kind::JsonError, ""},
      {"volume create data --label x", CliError::Kind::OtherError, "expected KEY=VALUE, got `x`"},
      {"volume create data --driver-opt bad --label x", CliError::Kind::OtherError, "expected KEY=VALUE, got `bad`"},
      {"volume prune --filter novalue", CliError::Kind::OtherError, "expected KEY=VALUE, got `novalue`"},
  };
  for (const auto& c : cases) {
    try {
      plan_of(c.line);
      ADD_FAILURE() << c.line << " was accepted";
    } catch (const CliError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.line;
      // An empty message in a case means that only the kind is checked, as for the JSON syntax
      // error.
      if (!c.message.empty()) {
        EXPECT_EQ(e.message(), c.message) << c.line;
      }
    }
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
