#pragma once

// Runs an installed app's compose project on its host: the three app files
// written where the compose command line reads them, then "docker compose
// up -d" or "down". On a host reached over SSH every step is one shell
// command; locally the docker program runs against the current connection.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "core/apps/remote_output.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"

namespace tidewharf::core::apps {

struct AppComposeContext {
  std::string host_id;
  std::string project_name;
  std::string compose_yaml;
  std::string override_yaml;
  std::optional<std::string> apps_data_root;
  std::map<std::string, std::string> env;
};

enum class AppComposeAction { Up, Down };

struct AppComposeOutput {
  std::string stdout_text;
  std::string stderr_text;
};

// The engine of the current local connection, and the folder under the
// program's data folder that keeps the app files of every local project.
struct LocalComposeTarget {
  host_resolver::DockerClient client;
  host_resolver::RuntimeContext engine;
  std::filesystem::path apps_files_root;
};

// A remote host, through the open session's runner (owned by the caller).
struct RemoteComposeTarget {
  RemoteCommandRunner* runner = nullptr;
};

using AppComposeTarget = std::variant<LocalComposeTarget, RemoteComposeTarget>;

// A random version 4 UUID as 32 lower-case hexadecimal digits.
std::string new_write_id();

// Runs one remote command; throws CoreApiError: NotFound "remote compose
// artifact directory is missing" for the folder guard's exit, Other "LABEL
// failed with status N: TEXT" for another failure.
RemoteCommandOutput run_remote_step(RemoteCommandRunner& runner, const std::string& label,
                                    const std::string& command, const std::string& input = {});

// Throw CoreApiError.
void preflight_remote_app_compose(RemoteCommandRunner& runner, const AppComposeContext& context);
AppComposeOutput run_remote_app_compose(RemoteCommandRunner& runner, const AppComposeContext& context,
                                        AppComposeAction action);

// The local folder of a host's project: ROOT/HASH-OF-HOST/PROJECT. It and
// its files are readable by the owner alone and kept between runs, as the
// app's relative binds (./data) live there.
std::filesystem::path local_app_dir(const std::filesystem::path& root, const std::string& host_id,
                                    const std::string& project_name);

boost::asio::awaitable<AppComposeOutput> run_local_app_compose(const LocalComposeTarget& target,
                                                               const AppComposeContext& context,
                                                               AppComposeAction action);

// The preflight and the run of either target.
boost::asio::awaitable<void> preflight_app_compose(const AppComposeTarget& target, const AppComposeContext& context);
boost::asio::awaitable<AppComposeOutput> run_app_compose(const AppComposeTarget& target,
                                                         const AppComposeContext& context, AppComposeAction action);

}  // namespace tidewharf::core::apps
