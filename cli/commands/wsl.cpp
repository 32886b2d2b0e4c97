#include "cli/commands/wsl.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/daemon_discovery.hpp"
#include "cli/output/print.hpp"
#include "cli/reply_records.hpp"
#include "cli/stream/progress.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace g = grammar;
using Json = nlohmann::json;

const char* yes_no(bool value) { return value ? "true" : "false"; }

std::string_view daemon_state_display(ipc::WslDaemonState state) {
  switch (state) {
    case ipc::WslDaemonState::Idle: return "Idle";
    case ipc::WslDaemonState::Starting: return "Starting";
    case ipc::WslDaemonState::Running: return "Running";
    case ipc::WslDaemonState::Degraded: return "Degraded";
    case ipc::WslDaemonState::Stopping: return "Stopping";
  }
  return "Idle";
}

std::string_view outcome_display(ipc::WslApplyDaemonConfigOutcome outcome) {
  using O = ipc::WslApplyDaemonConfigOutcome;
  switch (outcome) {
    case O::Applied: return "Applied";
    case O::RolledBack: return "RolledBack";
    case O::RollbackFailedOriginalLost: return "RollbackFailedOriginalLost";
    case O::RollbackFailedOriginalIntact: return "RollbackFailedOriginalIntact";
  }
  return "Applied";
}

// Never a host: the engine is the daemon's own.
Json wsl_call(const std::string& method, Json params, bool confirm) {
  ensure_daemon_running();
  return daemon_get_json_for_host("/v1/call/" + method, Json{{"params", std::move(params)}, {"confirm", confirm}},
                                  std::nullopt);
}

// The human view when asked for and the record decodes, else compact JSON.
template <class Record>
void print_wsl_reply(const Json& reply, bool pretty, bool json, std::string (*view)(const Record&)) {
  if (!pretty || json) {
    output::print_json_compact(reply);
    return;
  }
  const auto text = view(read_reply_record<Record>(reply));
  std::cout << text << std::flush;
}

std::string read_config_source(const std::string& file) {
  std::string text;
  if (file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw CliError::io("cannot read standard input");
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CliError::io("cannot read " + file);
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) throw CliError::io("cannot read " + file);
    text = all.str();
  }
  if (!platform::valid_utf8(text)) throw CliError::io((file == "-" ? std::string("standard input") : file) +
                                                      " is not UTF-8 text");
  return text;
}

std::string_view setup_phase_display(ipc::WslSetupPhase phase) {
  switch (phase) {
    case ipc::WslSetupPhase::InstallingDocker: return "InstallingDocker";
    case ipc::WslSetupPhase::InstallingSocat: return "InstallingSocat";
    case ipc::WslSetupPhase::InstallingCompose: return "InstallingCompose";
    case ipc::WslSetupPhase::ConfiguringDaemon: return "ConfiguringDaemon";
  }
  return "InstallingDocker";
}

}  // namespace

std::optional<std::string> wsl_setup_line(const ipc::WslSetupProgress& progress) {
  switch (progress.value.index()) {
    case 0: return "detecting WSL";
    case 1: return "importing tidewharf-backend";
    case 2: {
      const auto& step = std::get<2>(progress.value);
      return std::string(setup_phase_display(step.phase)) + ": " + step.line;
    }
    case 3: return "starting dockerd";
    default: {
      const auto& status = std::get<4>(progress.value).status;
      return std::string("ready: healthy=") + yes_no(status.healthy) +
             " port=" + (status.port ? std::to_string(*status.port) : std::string("-"));
    }
  }
}

void stream_wsl_setup(bool json) {
  // Never a host, never confirmed; --pretty changes nothing here.
  run_async_command(stream::interruptible_progress_stream<ipc::WslSetupProgress>(
      "/v1/wsl/setup:stream", ipc::WslSetupParams{}, std::nullopt, json,
      stream::Consumer<ipc::WslSetupProgress>(wsl_setup_line)));
}

std::string wsl_status_view(const ipc::WslEngineStatus& s) {
  std::ostringstream out;
  out << "WSL installed: " << yes_no(s.wsl_installed) << "\n"
      << "VM platform: " << yes_no(s.vm_platform_enabled) << "\n"
      << "Distro exists: " << yes_no(s.distro_exists) << "\n"
      << "Distro running: " << yes_no(s.distro_running) << "\n"
      << "dockerd: " << yes_no(s.dockerd_running) << "\n"
      << "socat: " << yes_no(s.socat_running) << "\n"
      << "Docker version: " << s.docker_version.value_or("-") << "\n"
      << "Port: " << (s.port ? std::to_string(*s.port) : std::string("-")) << "\n"
      << "Healthy: " << yes_no(s.healthy) << "\n"
      << "State: " << daemon_state_display(s.daemon_state) << "\n";
  return out.str();
}

std::string wsl_config_view(const ipc::WslDaemonConfigResponse& config) {
  if (config.corrupt) return config.raw.value_or("") + "\n";
  return config.config.dump(2) + "\n";
}

std::string wsl_apply_view(const ipc::WslApplyDaemonConfigResponse& applied) {
  std::string out = "Outcome: " + std::string(outcome_display(applied.outcome)) + "\n";
  out += std::string("Healthy: ") + yes_no(applied.status.healthy) + "\n";
  if (applied.dockerd_log_tail) out += *applied.dockerd_log_tail + "\n";
  return out;
}

std::string wsl_resources_view(const ipc::WslResourceUsage& u) {
  std::string out = "Memory: " + std::to_string(u.memory_used_mb) + " / " + std::to_string(u.memory_total_mb) +
                    " MiB\n";
  out += "Disk: " + u.disk_used + " / " + u.disk_total + " (" + u.disk_usage_percent + ")\n";
  for (const auto& p : u.processes) out += p.name + "  pid=" + p.pid + "  rss=" + p.memory_kb + " KiB\n";
  return out;
}

void run_wsl_subcommand(const g::WslCommands& command, bool yes, bool pretty) {
  using C = g::WslCommands;
  const Json none = Json::object();
  std::visit(
      [&](const auto& action) {
        using T = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<T, C::Status>) {
          print_wsl_reply(wsl_call("wsl_status", none, false), pretty, action.json, wsl_status_view);
        } else if constexpr (std::is_same_v<T, C::Start>) {
          print_wsl_reply(wsl_call("wsl_start", none, false), pretty, action.json, wsl_status_view);
        } else if constexpr (std::is_same_v<T, C::Stop>) {
          output::print_json(wsl_call("wsl_stop", none, false), pretty);
        } else if constexpr (std::is_same_v<T, C::Resources>) {
          print_wsl_reply(wsl_call("wsl_resources", none, false), pretty, action.json, wsl_resources_view);
        } else if constexpr (std::is_same_v<T, C::Unregister>) {
          if (!yes) throw CliError::other("wsl unregister requires --yes");
          output::print_json(wsl_call("wsl_unregister", none, true), pretty);
        } else if constexpr (std::is_same_v<T, C::Config>) {
          if (const auto* read = std::get_if<g::WslConfigCommands::Read>(&action.value)) {
            print_wsl_reply(wsl_call("wsl_read_daemon_config", none, false), pretty, read->json, wsl_config_view);
          } else {
            const auto& apply = std::get<g::WslConfigCommands::Apply>(action.value);
            if (!yes) throw CliError::other("wsl config apply requires --yes");
            auto text = read_config_source(apply.file);
            print_wsl_reply(wsl_call("wsl_apply_daemon_config", Json{{"config", std::move(text)}}, true), pretty,
                            apply.json, wsl_apply_view);
          }
        } else {
          ensure_daemon_running();
          stream_wsl_setup(action.json);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
