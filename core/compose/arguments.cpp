/*
 * Builds docker compose command lines and their environment without starting anything, and matches
 * compose's output against known failures. The command builders share one pattern: take a hidden
 * command, set DOCKER_HOST, add other variables, let compose_cli_env add the Podman settings, and
 * fill in the arguments. The global arguments come before the verb. The texts at the top are what
 * the matching functions at the end return, as views or copies.
 */
#include "core/compose/arguments.hpp"

#include <re2/re2.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "core/compose/cli_command.hpp"
#include "core/error/core_api_error.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::compose {
namespace {

using host_resolver::RuntimeKind;

// The test expects this text to be 343 bytes long, so rewording it means changing the test as
// well.
constexpr std::string_view kBuildkitExplanation =
    "Podman's Docker-compatible socket has no BuildKit endpoints, so Tidewharf runs compose builds with the classic "
    "builder. This build uses a BuildKit-only feature (build secrets, additional contexts, cache mounts, or "
    "`--platform` fan-out) that the classic builder cannot run. Build the image outside compose, or drop the "
    "BuildKit-only directives.";

constexpr std::string_view kApiVersionExplanation =
    "This Docker CLI and Podman's compatibility API disagree on an API version. Tidewharf pins DOCKER_API_VERSION to "
    "the newer of the engine's advertised version and 1.44 (the Docker CLI 29+ client-side minimum); a Docker CLI "
    "older than v25 cannot speak 1.44. Upgrade the docker CLI, or set DOCKER_API_VERSION yourself to a version both "
    "sides accept \u2014 Tidewharf never overrides a value you set.";

constexpr std::string_view kWindowsPathWarning =
    "WARNING: Compose file contains Windows-style paths (e.g., C:\\...) which may not work correctly with WSL2 Docker "
    "Engine. Consider using WSL paths (e.g., /mnt/c/...) instead.";

// Accepts digits only, to the very end. from_chars takes no blank or sign, so "-5" fails; "45.1"
// stops at the dot and is refused by the end check; "99999999999" does not fit 32 bits and sets
// ec.
std::optional<std::uint32_t> unsigned_number(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Needs no slash after the colon, so "C:" and "C:x" both count as drives.
bool is_drive(std::string_view piece) {
  return piece.size() >= 2 && std::isalpha(static_cast<unsigned char>(piece[0])) && piece[1] == ':';
}

error::CoreApiError not_one_component() {
  return error::CoreApiError::invalid_param("compose project name must be a single path component");
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold in non-ASCII text.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

void ensure_compose_supported(const host_resolver::RuntimeContext& context) {
  switch (context.detected_kind) {
    case RuntimeKind::Docker:
    case RuntimeKind::Podman: return;
    case RuntimeKind::Apple: throw error::CoreApiError::other("Compose CLI is not supported for the Apple container engine");
    case RuntimeKind::Compatible:
    case RuntimeKind::Unknown: break;
  }
  // Reached by both remaining kinds, and by a value outside the enum.
  throw error::CoreApiError::other("Compose CLI is not supported for the current runtime");
}

std::filesystem::path compose_stack_dir_for_project(const std::filesystem::path& stacks, std::string_view name) {
  // Roots must be refused on the raw name. The loop drops empty pieces, so "/x" would otherwise
  // come out as the single component "x".
  if (name.empty() || name.front() == '/' || name.front() == '\\' || is_drive(name)) throw not_one_component();
  std::vector<std::string_view> components;
  std::string_view rest = name;
  // Splits at either slash. "web/." gives "web" and drops the ".", so it passes; "./x" keeps its
  // leading "." and gives two components, as "x/.." does, and both are refused below.
  for (;;) {
    const auto cut = rest.find_first_of("/\\");
    const auto piece = rest.substr(0, cut);
    // A leading "." is a component of its own; later ones and empty pieces
    // add nothing.
    if (components.empty() ? !piece.empty() : (!piece.empty() && piece != ".")) components.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (components.size() != 1 || components[0] == "." || components[0] == "..") throw not_one_component();
  // The component itself, never the raw name, is what goes below the stacks.
  return stacks / std::string(components[0]);
}

std::string pinned_docker_api_version(const std::optional<std::string>& advertised) {
  const std::string fallback(kPodmanMinimumApiVersion);
  if (!advertised) return fallback;
  const std::string trimmed = platform::trim_unicode_space(*advertised);
  const auto dot = trimmed.find('.');
  if (dot == std::string::npos) return fallback;
  const auto major = unsigned_number(std::string_view(trimmed).substr(0, dot));
  // Everything after the first dot must be one number, so "1.45.1" fails on "45.1" and gives the
  // fallback.
  const auto minor = unsigned_number(std::string_view(trimmed).substr(dot + 1));
  if (!major || !minor) return fallback;
  // Compares numbers, not text: "1.9" is older than 1.44, though it sorts after it as a string.
  // "2.0" passes because the minor number counts only under major 1.
  if (*major == 0 || (*major == 1 && *minor < 44)) return fallback;
  return trimmed;
}

void compose_cli_env(platform::ChildCommand& command, const host_resolver::RuntimeContext& context) {
  if (context.detected_kind != RuntimeKind::Podman) return;
  // Set without a look at what is there, so a stack's own DOCKER_BUILDKIT is replaced on Podman.
  command.env["DOCKER_BUILDKIT"] = "0";
  // Presence decides, not content: an empty value also counts as set. This is why the stack's
  // variables must be in place before the call.
  if (command.env.count("DOCKER_API_VERSION")) return;
  // A value the user set for us is inherited by the child unchanged.
  if (std::getenv("DOCKER_API_VERSION")) return;
  command.env["DOCKER_API_VERSION"] = pinned_docker_api_version(context.server_api_version);
}

std::vector<std::string> compose_global_args(const ipc::ComposeGlobalOptions& options) {
  std::vector<std::string> args = {"compose", "-p", options.project_name};
  if (options.config_files) {
    std::string_view rest = *options.config_files;
    // Walks the list one comma at a time. " a.yml ,, b.yml " yields "-f a.yml -f b.yml": the
    // pieces are trimmed and the blank one in the middle is skipped.
    for (;;) {
      const auto comma = rest.find(',');
      const std::string piece = platform::trim_unicode_space(rest.substr(0, comma));
      if (!piece.empty()) {
        args.emplace_back("-f");
        args.push_back(piece);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // Pointers to the optionals keep the flags in a fixed order without copying the values. They
  // point into `options` and are used only within this call.
  const std::pair<const char*, const std::optional<std::string>*> valued[] = {
      {"--env-file", &options.env_file}, {"--profile", &options.profile}, {"--progress", &options.progress}};
  for (const auto& [flag, value] : valued) {
    // Tests whether the option was given, not whether it is blank, so an empty string still adds
    // its flag and an empty argument.
    if (!*value) continue;
    args.emplace_back(flag);
    args.push_back(**value);
  }
  if (options.dry_run.value_or(false)) args.emplace_back("--dry-run");
  return args;
}

// Works for each alternative because all of them keep their options in params.options, which a new
// one must do too. The reference points into this action and lasts no longer than it does.
const ipc::ComposeGlobalOptions& ComposeAction::options() const {
  return std::visit([](const auto& a) -> const ipc::ComposeGlobalOptions& { return a.params.options; }, value);
}

void append_service_args(std::vector<std::string>& args, std::string_view verb,
                         const std::optional<std::string>& service) {
  args.emplace_back(verb);
  if (!service) return;
  args.emplace_back("--");
  args.push_back(*service);
}

std::vector<std::string> compose_action_args(const ComposeAction& action) {
  auto args = compose_global_args(action.options());
  // Has no catch-all overload, so a new alternative in ComposeAction does not compile until it is
  // given its arguments here.
  struct Verb {
    std::vector<std::string>& args;
    void operator()(const ComposeAction::Up& a) const {
      args.emplace_back("up");
      // Detaching is the default: only an explicit false leaves out "-d".
      if (a.params.detach.value_or(true)) args.emplace_back("-d");
    }
    void operator()(const ComposeAction::Restart& a) const { append_service_args(args, "restart", a.params.service); }
    void operator()(const ComposeAction::Stop& a) const { append_service_args(args, "stop", a.params.service); }
    void operator()(const ComposeAction::Start& a) const { append_service_args(args, "start", a.params.service); }
  };
  std::visit(Verb{args}, action.value);
  return args;
}

platform::ChildCommand compose_command_env(const std::filesystem::path& program,
                                           const host_resolver::DockerClient& client,
                                           const host_resolver::RuntimeContext& context, const ComposeAction& action) {
  auto command = new_hidden_command(program);
  docker_host_env_value(command, client);
  compose_cli_env(command, context);
  command.args = compose_action_args(action);
  if (const auto& dir = action.options().working_dir) command.working_dir = *dir;
  return command;
}

platform::ChildCommand compose_stack_up_command(const std::filesystem::path& program,
                                                const host_resolver::DockerClient& client,
                                                const ipc::DeployComposeStackParams& stack,
                                                const std::filesystem::path& compose_file,
                                                const host_resolver::RuntimeContext& context) {
  auto command = new_hidden_command(program);
  docker_host_env_value(command, client);
  command.args = {"compose", "-f", compose_file.string(), "-p", stack.project_name, "up", "-d"};
  // Sits between the two environment calls on purpose. The stack may replace DOCKER_HOST, and a
  // DOCKER_API_VERSION it sets is seen and kept by compose_cli_env, while DOCKER_BUILDKIT is
  // forced to "0" on Podman afterwards.
  for (const auto& [name, value] : stack.env_vars) command.env[name] = value;
  compose_cli_env(command, context);
  command.working_dir = compose_file.parent_path();
  return command;
}

platform::ChildCommand compose_base_command(const host_resolver::DockerClient& client,
                                            const host_resolver::RuntimeContext& context,
                                            const ipc::ComposeGlobalOptions& options,
                                            const std::vector<std::filesystem::path>& known_folders) {
  auto program = find_cli_binary("docker", known_folders);
  if (!program) throw cli_not_found_error("docker");
  auto command = new_hidden_command(*program);
  docker_host_env_value(command, client);
  compose_cli_env(command, context);
  // Ends with the global arguments; the caller appends the verb and whatever follows it.
  command.args = compose_global_args(options);
  return command;
}

// Returns a view of one of the constants above, so it stays valid after `output` is gone or
// changed.
std::optional<std::string_view> detect_compose_cli_warnings(std::string_view output) {
  const std::string lower = lower_ascii(output);
  auto has = [&lower](std::string_view marker) { return lower.find(marker) != std::string::npos; };
  // The markers must be written in lower case, since they are looked up in the lowered text.
  // BuildKit is tried first and wins when the output matches both groups.
  if (has("h2c") || has("buildkit") || has("/session")) return kBuildkitExplanation;
  if (has("is not supported by this client") || has("api version")) return kApiVersionExplanation;
  return std::nullopt;
}

std::string with_compose_failure_hint(std::string output, bool podman) {
  if (!podman) return output;
  const auto explanation = detect_compose_cli_warnings(output);
  // An unrecognised text goes back untouched, trailing newline included; trimming happens only
  // when an explanation is put in front.
  if (!explanation) return output;
  const auto end = output.find_last_not_of(" \t\r\n\f\v");
  output.erase(end == std::string::npos ? 0 : end + 1);
  return std::string(*explanation) + "\n\n" + output;
}

bool compose_plugin_missing(std::string_view error_output) {
  auto has = [error_output](std::string_view marker) { return error_output.find(marker) != std::string_view::npos; };
  // Compose's own flag errors point at "docker compose --help", the docker
  // command line's at "docker --help".
  return (has("unknown shorthand flag") && has("'docker --help'")) || has("unknown command: docker compose") ||
         has("'compose' is not a docker command");
}

error::CoreApiError compose_missing_error() {
  return error::CoreApiError::other(
      "docker compose is not installed: the docker CLI has no compose command (install the Docker Compose v2 "
      "plugin)");
}

std::optional<std::string> windows_path_warning(std::string_view compose_text) {
  static const re2::RE2 drive_path(R"((?m)(?:^|[\s"'])[A-Za-z]:[/\\])");
  if (!re2::RE2::PartialMatch(compose_text, drive_path)) return std::nullopt;
  return std::string(kWindowsPathWarning);
}

}  // namespace tidewharf::core::compose
