/*
 * Answers whether compose can run for a connection by looking in the shared cache first and
 * starting the docker program only on a miss or a refresh. The finished run is judged by
 * parse_version_triple, and each answer, a negative one included, is cached under the connection's
 * key until it is refreshed or removed.
 */
#include "gui/state/compose_probe.hpp"

#include <optional>

#include "core/compose/cli_command.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;

namespace {

asio::awaitable<ComposeToolchainStatus> run_probe(const DockerClient& client) {
  auto program = core::compose::find_cli_binary("docker");
  if (!program) co_return ComposeToolchainStatus{ComposeCliMissing{}};
  platform::ChildCommand command = core::compose::new_hidden_command(*program);
  command.args = {"compose", "version", "--short"};
  // Has to precede the run, since it aims the child at this client's engine through its
  // environment.
  core::compose::docker_host_env_value(command, client);
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error&) {
    // A program that cannot be started counts as no program.
  }
  if (!run) co_return ComposeToolchainStatus{ComposeCliMissing{}};
  co_return parse_version_triple(run->exit_code == 0, platform::utf8_lossy(run->out));
}

}  // namespace

asio::awaitable<ComposeToolchainStatus> probe_compose_toolchain(const AppState& state, const DockerClient& client,
                                                                bool refresh) {
  const std::string key = docker_client_key(client);
  auto& cache = *state.compose_toolchain_cache;
  if (!refresh) {
    // The guard ends with this block, so the docker run below does not hold up lookups for other
    // connections. Two callers that miss together both run the program, and the later store wins.
    auto guard = co_await cache.mutex.lock();
    if (auto it = cache.value.find(key); it != cache.value.end()) co_return it->second;
  }
  ComposeToolchainStatus status = co_await run_probe(client);
  auto guard = co_await cache.mutex.lock();
  cache.value.insert_or_assign(key, status);
  co_return status;
}

}  // namespace tidewharf::gui::state
