/*
 * Carries out a parsed tunnel command. run_tunnel_subcommand chooses between single_call, whose
 * JSON reply is printed as it is or turned into records and table rows, and a progress stream,
 * whose items the line functions turn into text. The row functions serve both ways:
 * tunnel_create_line joins the same cells that the list table shows. The host flag is resolved
 * just before the calls that need a host, and the others send none.
 */
#include "cli/commands/tunnel.hpp"

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/output/print.hpp"
#include "cli/reply_records.hpp"
#include "cli/stream/progress.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace g = grammar;
using Json = nlohmann::json;

// The id stands in only when there is no name at all; a name that is set but empty stays an empty
// cell.
std::string container_cell(const std::optional<std::string>& name, const std::string& id) { return name ? *name : id; }

// Sends confirm as false for every method, including the two that close tunnels. --yes matters
// only to create, which is streamed and does not pass through here.
Json single_call(const std::string& method, const Json& params, const std::optional<std::string>& host) {
  return daemon_get_json_for_host("/v1/call/" + method, Json{{"params", params}, {"confirm", false}}, host);
}

std::string resolved(const std::optional<std::string>& flag) { return resolve_cli_host(flag).id; }

// targets and list: compact JSON as answered, or the table with --pretty.
template <class Record>
void print_listing(const Json& reply, bool pretty, const std::vector<std::string_view>& headings,
                   output::Row (*row)(const Record&)) {
  // Records are read for the table alone, so the JSON output keeps fields that the record type
  // does not know.
  if (!pretty) {
    output::print_json_compact(reply);
    return;
  }
  const auto records = read_reply_record<std::vector<Record>>(reply);
  if (records.empty()) {
    output::print_line("(empty)");
    return;
  }
  std::vector<output::Row> rows;
  for (const auto& r : records) rows.push_back(row(r));
  output::print_line(render_tunnel_table(headings, rows));
}

// Never returns an empty list: both ways throw when there is nothing to open. With --all the ports
// and the address given on the command line are not used, as each target brings its own.
std::vector<ipc::TunnelTargetSelector> create_selectors(const g::TunnelCreateCommand& command, const std::string& host) {
  std::vector<ipc::TunnelTargetSelector> selectors;
  if (command.all) {
    // Asks the same host that the create call goes to, so the addresses found belong to that host.
    const auto targets = read_reply_record<std::vector<ipc::TunnelTarget>>(
        single_call("tunnel_targets", Json{{"containerId", command.container}}, host));
    for (const auto& t : targets) {
      if (t.eligible) selectors.push_back({t.host_ip, t.host_port});
    }
    if (selectors.empty()) throw CliError::other("tunnel create --all found no eligible targets");
    return selectors;
  }
  if (command.host_port.empty()) throw CliError::other("tunnel create requires --all or at least one --host-port");
  // Each port is paired with the one address of the command, in the order given and with repeats
  // kept.
  for (std::uint16_t port : command.host_port) selectors.push_back({command.host_ip, port});
  return selectors;
}

// --yes is checked before anything else, so a refused command does not even start the daemon. The
// daemon must run before the selectors are built, because --all already calls it.
void run_create(const g::TunnelCreateCommand& command, const std::optional<std::string>& flag, bool yes) {
  if (!yes) throw CliError::other("tunnel create requires --yes");
  ensure_daemon_running();
  const std::string host = resolved(flag);
  ipc::TunnelCreateParams params{command.container, create_selectors(command, host), command.install};
  run_async_command(stream::interruptible_progress_stream<ipc::TunnelCreateProgress>(
      "/v1/tunnel/create:stream", std::move(params), host, command.json, stream::Consumer<ipc::TunnelCreateProgress>(tunnel_create_line),
      true));
}

}  // namespace

std::string render_tunnel_table(const std::vector<std::string_view>& headings, const std::vector<output::Row>& rows) {
  return output::render_table(headings, rows);
}

// The status column follows the reason alone. A target without a reason reads "eligible" whatever
// its eligible flag says, while create --all goes by the flag.
output::Row tunnel_target_row(const ipc::TunnelTarget& t) {
  return {t.host_id,
          container_cell(t.container_name, t.container_id),
          t.host_ip,
          std::to_string(t.host_port),
          std::to_string(t.container_port),
          t.protocol,
          t.ineligible_reason ? std::string(ipc::reason_name(*t.ineligible_reason)) : "eligible"};
}

// A dash means that no pid was reported; a pid of 0 is printed as 0.
output::Row tunnel_info_row(const ipc::TunnelInfo& t) {
  return {t.host_id,
          container_cell(t.container_name, t.container_id),
          t.host_ip,
          std::to_string(t.host_port),
          std::to_string(t.container_port),
          t.url,
          t.pid ? std::to_string(*t.pid) : "-",
          t.managed ? "true" : "false"};
}

// Alternatives 3 and 4 carry the same record, for a tunnel just opened and for one already there,
// so they are fetched by index. Every other item yields no line.
std::optional<std::string> tunnel_create_line(const ipc::TunnelCreateProgress& progress) {
  const auto* tunnel = std::get_if<3>(&progress.value);
  if (!tunnel) tunnel = std::get_if<4>(&progress.value);
  if (!tunnel) return std::nullopt;
  std::string line;
  bool first = true;
  // The cells are joined with two spaces but not padded, since lines arrive one by one and later
  // widths are unknown.
  for (const std::string& cell : tunnel_info_row(tunnel->tunnel)) {
    if (!first) line += "  ";
    line += cell;
    first = false;
  }
  return line;
}

// The default case stands for the completed item at index 4. If a further alternative were added
// without a case of its own, std::get would throw here.
std::optional<std::string> tunnel_install_line(const ipc::TunnelInstallProgress& progress) {
  switch (progress.value.index()) {
    case 0: return "resolving cloudflared release";
    case 1: {
      const auto& d = std::get<1>(progress.value);
      // Tests whether a total is present, not whether it is above zero, so 10 bytes of a total of
      // 0 print as "10/0".
      if (d.total) return "downloading cloudflared " + std::to_string(d.bytes) + "/" + std::to_string(*d.total) + " bytes";
      return "downloading cloudflared " + std::to_string(d.bytes) + " bytes";
    }
    case 2: return "verifying cloudflared checksum";
    case 3: return "extracting cloudflared";
    default: {
      const auto& c = std::get<4>(progress.value);
      if (c.version) return "installed " + c.binary_path + " (" + *c.version + ")";
      return "installed " + c.binary_path;
    }
  }
}

// The last branch closes all tunnels of a container. It takes every type not named before it, so a
// new subcommand needs its own branch above.
void run_tunnel_subcommand(const g::TunnelCommands& command, const std::optional<std::string>& host, bool yes,
                           bool pretty) {
  using C = g::TunnelCommands;
  std::visit(
      [&](const auto& sub) {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, C::Status>) {
          // Status is about the daemon itself and sends no host. Here --json overrides --pretty.
          output::print_json(single_call("tunnel_status", Json::object(), std::nullopt), pretty && !sub.json);
        } else if constexpr (std::is_same_v<T, C::Install>) {
          run_async_command(stream::interruptible_progress_stream<ipc::TunnelInstallProgress>(
              "/v1/tunnel/install:stream", ipc::TunnelInstallParams{}, std::nullopt, sub.json,
              stream::Consumer<ipc::TunnelInstallProgress>(tunnel_install_line)));
        } else if constexpr (std::is_same_v<T, C::Targets>) {
          const Json reply = single_call("tunnel_targets", Json{{"containerId", sub.container}}, resolved(host));
          print_listing<ipc::TunnelTarget>(reply, pretty, kTunnelTargetHeadings, &tunnel_target_row);
        } else if constexpr (std::is_same_v<T, C::Create>) {
          run_create(sub, host, yes);
        } else if constexpr (std::is_same_v<T, C::List>) {
          // With all hosts asked for, the host flag is not even resolved and the call goes out
          // without one.
          const std::optional<std::string> target = sub.all_hosts ? std::nullopt : std::optional(resolved(host));
          const Json reply = single_call("tunnel_list", Json{{"allHosts", sub.all_hosts}}, target);
          print_listing<ipc::TunnelInfo>(reply, pretty, kTunnelListHeadings, &tunnel_info_row);
        } else if constexpr (std::is_same_v<T, C::Close>) {
          // An address that was not given is sent as an explicit null, so the key is there in both
          // cases.
          const Json params = {{"containerId", sub.container},
                               {"hostIp", sub.host_ip ? Json(*sub.host_ip) : Json(nullptr)},
                               {"hostPort", sub.host_port}};
          output::print_json(single_call("tunnel_close", params, resolved(host)), pretty);
        } else {
          output::print_json(single_call("tunnel_close_container", Json{{"containerId", sub.container}}, resolved(host)),
                             pretty);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
