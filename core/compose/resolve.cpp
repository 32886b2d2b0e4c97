/*
 * Completes a project's working folder and config files and builds the pull command from them.
 * compose_pull_command lists the project's containers when the request leaves either value open,
 * compose_label_agreement reduces their labels to one outcome, and resolve_compose_project_files
 * merges request, labels and stack folder in that order.
 */
#include "core/compose/resolve.hpp"

#include "core/container/container_list.hpp"
#include "core/error/core_api_error.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::compose {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

std::string utf8_path(const fs::path& path, const char* refusal) {
  std::string text = path.string();
  if (!platform::valid_utf8(text)) throw CoreApiError::other(refusal);
  return text;
}

}  // namespace

// Comparing each container with the first is enough, since equality carries over to the rest. An
// empty list gives the default outcome, NoContainers.
LabelOutcome compose_label_agreement(const std::vector<container::ContainerSummary>& containers) {
  if (containers.empty()) return {};
  LabelOutcome outcome{.kind = LabelOutcome::Kind::Found, .files = compose_project_files_from_labels(containers[0])};
  for (std::size_t i = 1; i < containers.size(); ++i) {
    if (compose_project_files_from_labels(containers[i]) != outcome.files) return {.kind = LabelOutcome::Kind::Ambiguous};
  }
  return outcome;
}

ipc::ComposeGlobalOptions resolve_compose_project_files(ipc::ComposeGlobalOptions options, const LabelOutcome& labels,
                                                        const fs::path& stacks) {
  // Comes before the ambiguity check, so conflicting labels do not block a request that names both
  // values.
  if (options.working_dir && options.config_files) return options;
  if (labels.kind == LabelOutcome::Kind::Ambiguous) {
    throw CoreApiError::invalid_param("compose project '" + options.project_name +
                                      "' has ambiguous configuration labels across containers");
  }
  if (labels.kind == LabelOutcome::Kind::Found) {
    // Each value is filled on its own: a request with "/req" and labels "/labels" and "l.yml" give
    // "/req" and "l.yml".
    if (!options.working_dir) options.working_dir = labels.files.working_dir;
    if (!options.config_files) options.config_files = labels.files.config_files;
  }
  // Returning here spares a fully labelled project the name check made for the stack folder.
  if (options.working_dir && options.config_files) return options;
  const fs::path stack_dir = compose_stack_dir_for_project(stacks, options.project_name);
  const fs::path compose_file = stack_dir / "compose.yml";
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no stack file instead
  // of throwing.
  if (fs::is_regular_file(compose_file, ec)) {
    if (!options.working_dir) options.working_dir = utf8_path(stack_dir, "compose project directory is not valid UTF-8");
    if (!options.config_files) options.config_files = utf8_path(compose_file, "compose file path is not valid UTF-8");
    return options;
  }
  // A missing working folder alone is accepted; the command then runs without one.
  if (!options.config_files) {
    throw CoreApiError::invalid_param("compose project '" + options.project_name +
                                      "' has no configuration file; pass --config-files or redeploy via Tidewharf");
  }
  return options;
}

// cli, engine and stacks are references used after a suspension, so they must outlive the awaited
// call.
boost::asio::awaitable<platform::ChildCommand> compose_pull_command(const ComposeCli& cli, engine::EngineClient& engine,
                                                                    const fs::path& stacks,
                                                                    ipc::ComposePullParams params) {
  ensure_compose_supported(cli.runtime);
  ipc::ComposeGlobalOptions options = std::move(params.options);
  if (!options.working_dir || !options.config_files) {
    // Includes stopped containers, whose labels locate the project just as well.
    ipc::ListContainersParams list{
        .all = true, .size = false,
        .filters = ipc::FilterSet{{"label", {std::string(kProjectLabel) + "=" + options.project_name}}}};
    auto containers = co_await container::engine_list_containers(engine, std::move(list));
    options = resolve_compose_project_files(std::move(options), compose_label_agreement(containers), stacks);
  }
  auto command = compose_base_command(cli.client, cli.runtime, options, cli.known_folders);
  append_service_args(command.args, "pull", params.service);
  if (options.working_dir) command.working_dir = *options.working_dir;
  co_return command;
}

}  // namespace tidewharf::core::compose
