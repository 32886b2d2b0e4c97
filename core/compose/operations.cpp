#include "core/compose/operations.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "core/compose/cli_command.hpp"
#include "core/container/container_list.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/error/core_api_error.hpp"
#include "core/network/network_model.hpp"
#include "platform/logging.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::compose {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::IoError;

std::string project_filter(std::string_view project) { return std::string(kProjectLabel) + "=" + std::string(project); }

boost::asio::awaitable<std::vector<container::ContainerSummary>> list_labelled(engine::EngineClient& engine,
                                                                              std::string label) {
  ipc::ListContainersParams params{.all = true, .size = false, .filters = ipc::FilterSet{{"label", {std::move(label)}}}};
  auto list = co_await container::engine_list_containers(engine, std::move(params));
  co_return list;
}

bool on_podman(const ComposeCli& cli) { return cli.runtime.detected_kind == host_resolver::RuntimeKind::Podman; }

fs::path docker_program(const ComposeCli& cli) {
  auto program = find_cli_binary("docker", cli.known_folders);
  if (!program) throw cli_not_found_error("docker");
  return *program;
}

// Removes every listed network with an id; failures change nothing.
boost::asio::awaitable<void> remove_networks(engine::EngineClient& engine, const std::string& key, std::string value) {
  engine::Target target("/networks");
  target.query("filters", engine::filters_text({{key, {std::move(value)}}}));
  std::vector<network::EngineNetwork> networks;
  try {
    // Named requests throughout: a braced temporary inside co_await is
    // destroyed twice by this compiler.
    engine::EngineRequest listing{.method = "GET", .target = target.str()};
    auto reply = co_await engine::docker_json(engine, std::move(listing));
    networks = engine::read_reply<std::vector<network::EngineNetwork>>(engine, reply);
  } catch (const CoreApiError&) {
    // A project's networks are tidied on a best-effort basis: a listing
    // the engine refuses leaves them.
    co_return;
  }
  for (const auto& net : networks) {
    if (!net.id) continue;
    try {
      engine::EngineRequest removal{.method = "DELETE", .target = engine::named_target("/networks", *net.id).str()};
      co_await engine::docker_json(engine, std::move(removal));
    } catch (const CoreApiError&) {
      // Still used by a container outside the project, or gone already.
    }
  }
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += separator;
    out += text;
  }
  return out;
}

std::optional<std::string> read_if_present(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) throw CoreApiError(IoError::from(ec));
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CoreApiError(IoError::from(std::error_code(errno, std::generic_category())));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& file, std::string_view content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw CoreApiError(IoError::from(std::error_code(errno ? errno : EIO, std::generic_category())));
}

// Deletes the stack file, then the folder when that left it empty.
void remove_stack_file(const fs::path& stack_dir, bool ignore_errors) {
  std::error_code ec;
  const bool removed = fs::remove(stack_dir / "compose.yml", ec);
  if (ec && !ignore_errors) throw CoreApiError(IoError::from(ec));
  if (!removed && !ignore_errors) return;
  std::error_code folder_ec;
  if (fs::is_empty(stack_dir, folder_ec) && !folder_ec) fs::remove(stack_dir, folder_ec);
}

// Puts a stack back as it was before a deployment once its compose
// command has been started, unless the run finished: a failed run puts it
// back through put_back_now, whose failure to write the earlier file back
// is the deployment's answer; a run that never returns (its caller left and
// its frame was destroyed unfinished) is put back when the guard goes, and
// a failure there, with nobody left to answer, is logged. Either way the
// earlier compose.yml is in place again, or no stack where there was none.
class StackRestore {
 public:
  StackRestore(fs::path stack_dir, std::optional<std::string> previous)
      : stack_dir_(std::move(stack_dir)), previous_(std::move(previous)) {}
  StackRestore(const StackRestore&) = delete;
  StackRestore& operator=(const StackRestore&) = delete;
  ~StackRestore() {
    if (settled_) return;
    try {
      put_back();
    } catch (const std::exception& e) {
      // A destructor cannot throw: the stack's folder is named so the user
      // can mend it by hand.
      platform::module_logger("tidewharf_core::compose")
          ->error("could not put back the compose file in {}: {}", stack_dir_.string(), e.what());
    }
  }
  // Throws CoreApiError (Io) when the earlier file cannot be written back;
  // removing a first deployment's file and folder is best effort.
  void put_back_now() {
    settled_ = true;
    put_back();
  }
  void keep() { settled_ = true; }

 private:
  void put_back() {
    if (previous_) {
      write_file(stack_dir_ / "compose.yml", *previous_);
    } else {
      remove_stack_file(stack_dir_, true);
    }
  }

  fs::path stack_dir_;
  std::optional<std::string> previous_;
  bool settled_ = false;
};

}  // namespace

boost::asio::awaitable<std::string> run_compose_command(platform::ChildCommand command, bool podman) {
  platform::CapturedRun run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    throw CoreApiError(IoError::from(e));
  }
  if (run.exit_code == 0) co_return platform::utf8_lossy(run.out);
  std::string errors = platform::utf8_lossy(run.err);
  if (compose_plugin_missing(errors)) throw compose_missing_error();
  throw CoreApiError::other(with_compose_failure_hint(std::move(errors), podman));
}

boost::asio::awaitable<std::vector<ComposeProjectSummary>> list_compose_projects(engine::EngineClient& engine) {
  auto containers = co_await list_labelled(engine, std::string(kProjectLabel));
  std::map<std::string, std::vector<const container::ContainerSummary*>> groups;
  for (const auto& c : containers) {
    if (!c.labels) continue;
    auto project = c.labels->find(std::string(kProjectLabel));
    if (project == c.labels->end()) continue;
    groups[project->second].push_back(&c);
  }
  // std::map keeps its keys in byte order already.
  std::vector<ComposeProjectSummary> out;
  out.reserve(groups.size());
  for (auto& [name, group] : groups) out.push_back(compose_project_summary_from_group(name, group));
  co_return out;
}

boost::asio::awaitable<std::string> run_compose_project_action(const ComposeCli& cli, ComposeAction action) {
  ensure_compose_supported(cli.runtime);
  auto command = compose_command_env(docker_program(cli), cli.client, cli.runtime, action);
  auto output = co_await run_compose_command(std::move(command), on_podman(cli));
  co_return output;
}

boost::asio::awaitable<std::string> compose_remove(engine::EngineClient& engine, const fs::path& stacks,
                                                   ipc::ComposeRemoveParams params) {
  // Checked first, so a name that could never hold a stack file removes
  // nothing at all.
  const fs::path stack_dir = compose_stack_dir_for_project(stacks, params.project_name);
  const std::string filter = project_filter(params.project_name);
  auto containers = co_await list_labelled(engine, filter);
  int removed = 0;
  std::vector<std::string> failures;
  for (const auto& c : containers) {
    if (!c.id) continue;
    if (c.state && *c.state == "running") {
      try {
        engine::Target stop = engine::named_target("/containers", *c.id);
        stop.segment("stop");
        stop.query("t", "5");
        engine::EngineRequest request{.method = "POST", .target = stop.str()};
        co_await engine::docker_json(engine, std::move(request));
      } catch (const CoreApiError&) {
        // The forced removal below ends it anyway.
      }
    }
    try {
      const engine::RemoveContainerOptions options{.v = params.remove_volumes.value_or(false), .force = true};
      co_await engine::remove_container_raw(engine, *c.id, options);
      ++removed;
    } catch (const CoreApiError& e) {
      failures.push_back("Failed to remove container " + *c.id + ": " + e.what());
    }
  }
  co_await remove_networks(engine, "label", filter);
  co_await remove_networks(engine, "name", params.project_name + "_default");
  if (!failures.empty()) {
    if (removed < 1) throw CoreApiError::other(joined(failures, "\n"));
    throw CoreApiError::other("Removed " + std::to_string(removed) +
                              " containers, but some failed: " + joined(failures, "; "));
  }
  remove_stack_file(stack_dir, false);
  co_return "Removed " + std::to_string(removed) + " containers";
}

boost::asio::awaitable<ComposeDeployResult> deploy_compose_stack(const ComposeCli& cli, const fs::path& stacks,
                                                                 ipc::DeployComposeStackParams params) {
  ensure_compose_supported(cli.runtime);
  std::optional<std::string> warning;
  if (cli.client.kind() == host_resolver::DockerClient::Kind::Wsl2) warning = windows_path_warning(params.compose_content);
  const fs::path stack_dir = compose_stack_dir_for_project(stacks, params.project_name);
  std::error_code ec;
  fs::create_directories(stack_dir, ec);
  if (ec) throw CoreApiError(IoError::from(ec));
  const fs::path compose_file = stack_dir / "compose.yml";
  std::optional<std::string> previous = read_if_present(compose_file);
  if (!platform::valid_utf8(compose_file.string())) throw CoreApiError::other("compose file path is not valid UTF-8");
  write_file(compose_file, params.compose_content);
  // Without a docker program the written file stays: the stack can be
  // brought up once the command line is installed.
  auto command = compose_stack_up_command(docker_program(cli), cli.client, params, compose_file, cli.runtime);
  StackRestore restore(stack_dir, std::move(previous));
  std::string output;
  try {
    auto running = run_compose_command(std::move(command), on_podman(cli));
    output = co_await std::move(running);
  } catch (...) {
    // Whatever ended the run, the stack goes back as it was and the run's
    // own failure is the answer; unless writing the earlier file back
    // fails, which leaves compose.yml neither text: that failure is then
    // the answer.
    restore.put_back_now();
    throw;
  }
  restore.keep();
  ComposeDeployResult result{std::move(output), std::move(warning)};
  co_return result;
}

}  // namespace tidewharf::core::compose
