/*
 * Checks a registry login and fetches an image's distribution record, both by asking the engine
 * for /distribution/<image>/json. The login check turns the credentials into a header and the
 * registry address into a probe image, then reads the verdict from the engine's status. A failed
 * probe is an ordinary answer with success false, while a failed inspection is thrown as a
 * CommandError. Both commands get the engine handle outside their try blocks, so a failure there
 * rejects the command.
 */
#include "gui/commands/image/registry.hpp"

#include <stdexcept>
#include <utility>

#include "core/engine/url.hpp"
#include "core/error/command_error.hpp"
#include "core/error/docker_error.hpp"
#include "core/image/engine_progress.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/logging.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_REGISTRY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;

std::string registry_auth_from_credentials(const ipc::RegistryCredentialParams& credentials) {
  return core::image::registry_auth_header(credentials);
}

std::string registry_probe_image(const std::string& url, const std::string& registry_type) {
  if (registry_type == "dockerhub") return "library/alpine:latest";
  std::string host = url;
  for (const char* scheme : {"https://", "http://"}) {
    if (host.starts_with(scheme)) {
      host.erase(0, std::string_view(scheme).size());
      break;
    }
  }
  while (host.ends_with('/')) host.pop_back();
  return host + "/test-connection-probe:latest";
}

std::string distribution_target(std::string_view image) {
  // Each piece of the name is its own path segment, so nothing of what the
  // user typed can change the request's path or query.
  core::engine::Target target("/distribution");
  // The last piece has no slash after it, so the loop ends from inside, after adding that piece.
  // "a/b" gives "a" and "b"; "a/", "a//b" and an empty name each hold an empty piece and throw.
  for (std::size_t start = 0;;) {
    const std::size_t slash = image.find('/', start);
    target.segment(image.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  target.literal("/json");
  return target.str();
}

namespace {

// Built outside the coroutine: GCC 12 cannot take a braced list holding a
// string literal there.
RegistryConnectionTestResult connection_result(bool success, std::string message) {
  RegistryConnectionTestResult result;
  result.success = success;
  result.message = std::move(message);
  return result;
}

}  // namespace

namespace registry_commands {

asio::awaitable<std::string> test_registry_connection(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  auto url = required_arg<std::string>(args, inv.name(), "url");
  auto username = required_arg<std::string>(args, inv.name(), "username");
  auto credential = required_arg<std::string>(args, inv.name(), "credential");
  auto registry_type = required_arg<std::string>(args, inv.name(), "registryType");
  auto engine = co_await state::current_docker_with_context(ctx.state);
  const auto log = platform::module_logger("tidewharf_lib::commands::registry");
  // The braces fill the fields by position: username, credential, then address.
  const std::string auth = registry_auth_from_credentials({username, credential, url});
  RegistryConnectionTestResult result;
  try {
    // Built inside the try because an address such as "host//x" makes it throw
    // std::invalid_argument, which has to become an answer and not a rejection.
    const std::string target = distribution_target(registry_probe_image(url, registry_type));
    core::engine::EngineRequest probe{.method = "GET", .target = target, .headers = {{"X-Registry-Auth", auth}}};
    (void)co_await engine.call_json(std::move(probe));
    log->info("Registry auth check succeeded for {}", url);
    result = connection_result(true, "Authentication successful");
  } catch (const core::error::DockerError& e) {
    // Only 401 is taken as a refused login. The probe image need not exist in the registry, so 404
    // counts as accepted; other statuses are reported as a failed connection with the engine's
    // reason.
    if (e.status() == 401) {
      log->info("Registry auth check failed (401) for {}", url);
      result = connection_result(false, "Authentication failed: invalid credentials");
    } else if (e.status() == 404) {
      log->info("Registry auth check succeeded for {} (probe image not found, but auth OK)", url);
      result = connection_result(true, "Authentication successful");
    } else {
      log->info("Registry auth check failed for {}: {}", url, e.what());
      result = connection_result(false, std::string("Connection failed: ") + e.what());
    }
  } catch (const std::invalid_argument& e) {
    // A probe name the request path cannot carry fails like any probe.
    log->info("Registry auth check failed for {}: {}", url, e.what());
    result = connection_result(false, std::string("Connection failed: ") + e.what());
  }
  co_return json::to_text(result);
}

asio::awaitable<std::string> inspect_registry_image(const CommandContext& ctx, Invocation& inv) {
  auto image = required_arg<std::string>(inv.args(), inv.name(), "image");
  auto engine = co_await state::current_docker_with_context(ctx.state);
  try {
    // The engine's record is passed on as it came. The path is built inside the try as well, so a
    // malformed reference reaches the second handler.
    co_return (co_await engine.get_json(distribution_target(image))).dump();
  } catch (const core::error::DockerError& e) {
    throw CommandError(e);
  } catch (const std::invalid_argument& e) {
    // No request was made in this case, so the error has the kind Command and not that of an
    // engine error.
    throw CommandError(CommandError::Kind::Command, e.what());
  }
}

}  // namespace registry_commands
}  // namespace tidewharf::gui::commands
