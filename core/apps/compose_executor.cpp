#include "core/apps/compose_executor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/apps/app_files.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/remote_compose.hpp"
#include "core/compose/arguments.hpp"
#include "core/compose/cli_command.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {

namespace {

using error::CoreApiError;

const std::string& required_data_root(const AppComposeContext& context) {
  if (!context.apps_data_root) throw CoreApiError::invalid_param("apps_data_root is required");
  return *context.apps_data_root;
}

std::system_error last_system_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// Written whole to a temporary file of mode 600 beside the path, then moved
// over it: a reader never sees a part, and nobody else can read it.
void write_private_file(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path temporary = path.string() + ".tmp-" + new_write_id();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw last_system_error("cannot create " + temporary.string());
  std::string_view rest = content;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      const auto failure = last_system_error("cannot write " + temporary.string());
      ::close(fd);
      std::filesystem::remove(temporary);
      throw failure;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
  std::filesystem::rename(temporary, path);
}

void make_private_dir(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

}  // namespace

std::string new_write_id() {
  std::string id = host_resolver::random_uuid_v4();
  std::erase(id, '-');
  return id;
}

RemoteCommandOutput run_remote_step(RemoteCommandRunner& runner, const std::string& label,
                                    const std::string& command, const std::string& input) {
  RemoteCommandOutput output = runner.run(command, input);
  if (check_remote_path_marker(output)) throw CoreApiError::not_found("remote compose artifact directory is missing");
  if (output.exit_status && *output.exit_status == 0) return output;
  if (output.exit_status) {
    throw CoreApiError::other(label + " failed with status " + std::to_string(*output.exit_status) + ": " +
                              remote_output_summary(output));
  }
  throw CoreApiError::other(label + " closed without exit status: " + remote_output_summary(output));
}

void preflight_remote_app_compose(RemoteCommandRunner& runner, const AppComposeContext& context) {
  validate_compose_project_name(context.project_name);
  const std::string& root = required_data_root(context);
  (void)remote_app_dir(root, context.project_name);
  for (const auto& command : remote_preflight_commands(root)) run_remote_step(runner, "remote compose preflight", command);
}

AppComposeOutput run_remote_app_compose(RemoteCommandRunner& runner, const AppComposeContext& context,
                                        AppComposeAction action) {
  validate_compose_project_name(context.project_name);
  const std::string dir = remote_app_dir(required_data_root(context), context.project_name);
  const RemoteAppPaths paths = remote_app_paths(dir);
  run_remote_step(runner, "remote compose project directory setup", "mkdir -p " + shell_single_quote(dir));
  const std::string env_text = render_env_file(context.env);
  for (const auto& [path, content] : {std::pair<const std::string&, const std::string&>{paths.base, context.compose_yaml},
                                      {paths.override_file, context.override_yaml},
                                      {paths.env, env_text}}) {
    const RemoteFileWrite write = remote_write_file_command(path, content, new_write_id());
    run_remote_step(runner, "remote compose artifact write", write.command, write.input);
  }
  const auto output = run_remote_step(
      runner, "remote docker compose",
      remote_compose_command(action == AppComposeAction::Down, dir, context.project_name));
  return {platform::utf8_lossy(output.stdout_bytes), platform::utf8_lossy(output.stderr_bytes)};
}

std::filesystem::path local_app_dir(const std::filesystem::path& root, const std::string& host_id,
                                    const std::string& project_name) {
  return root / sha256_hex(host_id).substr(0, 16) / project_name;
}

boost::asio::awaitable<AppComposeOutput> run_local_app_compose(const LocalComposeTarget& target,
                                                               const AppComposeContext& context,
                                                               AppComposeAction action) {
  ensure_compose_cli_supported(target.engine, context.project_name);
  const std::string env_text = render_env_file(context.env);
  const std::filesystem::path dir = local_app_dir(target.apps_files_root, context.host_id, context.project_name);
  const LocalAppFiles files{dir / kBaseFileName, dir / kOverrideFileName, dir / kEnvFileName};
  try {
    make_private_dir(target.apps_files_root);
    make_private_dir(dir.parent_path());
    make_private_dir(dir);
    write_private_file(files.base, context.compose_yaml);
    write_private_file(files.override_file, context.override_yaml);
    write_private_file(files.env, env_text);
  } catch (const std::system_error& e) {
    throw CoreApiError(error::IoError::from(e));
  }
  const auto docker = compose::find_cli_binary("docker");
  if (!docker) throw compose::cli_not_found_error("docker");
  platform::ChildCommand command = compose_up_args(*docker, action == AppComposeAction::Down, target.client,
                                                   target.engine, context.project_name, files);
  command.working_dir = dir;
  platform::CapturedRun run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    throw CoreApiError(error::IoError::from(e));
  }
  if (run.exit_code != 0) {
    const bool podman = target.engine.detected_kind == host_resolver::RuntimeKind::Podman;
    throw CoreApiError::other("docker compose failed: " +
                              compose::with_compose_failure_hint(platform::utf8_lossy(run.err), podman));
  }
  co_return AppComposeOutput{platform::utf8_lossy(run.out), platform::utf8_lossy(run.err)};
}

boost::asio::awaitable<void> preflight_app_compose(const AppComposeTarget& target, const AppComposeContext& context) {
  if (const auto* local = std::get_if<LocalComposeTarget>(&target)) {
    ensure_compose_cli_supported(local->engine, context.project_name);
  } else {
    preflight_remote_app_compose(*std::get<RemoteComposeTarget>(target).runner, context);
  }
  co_return;
}

boost::asio::awaitable<AppComposeOutput> run_app_compose(const AppComposeTarget& target,
                                                         const AppComposeContext& context, AppComposeAction action) {
  if (const auto* local = std::get_if<LocalComposeTarget>(&target)) {
    co_return co_await run_local_app_compose(*local, context, action);
  }
  co_return run_remote_app_compose(*std::get<RemoteComposeTarget>(target).runner, context, action);
}

}  // namespace tidewharf::core::apps
