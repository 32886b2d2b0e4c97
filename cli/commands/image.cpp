/*
 * Turns parsed image commands into daemon requests. The one-answer commands become a PlannedCall
 * in plan_image_call; pull, push and build get their parameters from the *_params functions and
 * run to their end in run_image_stream. Credential checks, KEY=VALUE parsing and path completion
 * happen while the request is built, so a bad argument throws before the stream starts.
 */
#include "cli/commands/image.hpp"

#include "cli/cli_error.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/stream/progress.hpp"
#include "ipc_types/image.hpp"

namespace tidewharf::cli::commands {

namespace g = grammar;
using I = g::ImageCommands;

std::optional<ipc::RegistryCredentialParams> check_registry_credentials(const std::optional<std::string>& username,
                                                                       const std::optional<std::string>& credential,
                                                                       const std::optional<std::string>& serveraddress) {
  if (!username && !credential && !serveraddress) return std::nullopt;
  // Presence is what counts: an empty string given for a flag is still given.
  if (!username || !credential || !serveraddress) {
    throw CliError::other("--username, --credential, and --serveraddress must be provided together");
  }
  return ipc::RegistryCredentialParams{*username, *credential, *serveraddress};
}

// `yes` is passed on only for remove and prune; the other calls leave planned() its default
// confirmation.
PlannedCall plan_image_call(const I& command, bool yes) {
  return std::visit(
      [&](const auto& c) -> PlannedCall {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, I::List>) {
          return planned("list_image", ipc::ListImagesParams{});
        } else if constexpr (std::is_same_v<T, I::Inspect>) {
          return planned("inspect_image", ipc::InspectImageParams{c.image});
        } else if constexpr (std::is_same_v<T, I::History>) {
          return planned("image_history", ipc::ImageHistoryParams{c.image});
        } else if constexpr (std::is_same_v<T, I::Remove>) {
          return planned("remove_image", ipc::RemoveImageParams{c.image, ipc::RemoveImageOptions{c.force, c.noprune}},
                         yes);
        } else if constexpr (std::is_same_v<T, I::Tag>) {
          return planned("tag_image", ipc::TagImageParams{c.image, c.repo, c.tag});
        } else if constexpr (std::is_same_v<T, I::Search>) {
          return planned("search_images", ipc::SearchImagesParams{c.term});
        } else if constexpr (std::is_same_v<T, I::Prune>) {
          // A repeated filter key keeps all its values, and no filter at all gives none rather
          // than an empty map.
          return planned("prune_images", ipc::PruneImagesParams{ipc::PruneImagesOptions{parse_filter_list(c.filter)}},
                         yes);
        } else if constexpr (std::is_same_v<T, I::Export>) {
          // The path is completed against the CLI's own current folder, since the daemon is
          // another process and may run in a different one.
          return planned("export_image", ipc::ExportImageParams{c.image, absolute_path_string(c.save_path)});
        } else if constexpr (std::is_same_v<T, I::Import>) {
          const auto quiet = c.quiet ? std::optional<bool>(true) : std::nullopt;
          return planned("import_image", ipc::ImportImageParams{absolute_path_string(c.source), quiet});
        } else {
          // Pull, push and build end up here, so a caller has to offer the command to
          // run_image_stream first.
          throw CliError::other("this command is streamed");
        }
      },
      command.value);
}

ipc::PullImageParams pull_params(const g::ImagePullCommand& c) {
  const auto& k = c.credentials;
  // Throws when only some of the three credential flags are given; with none of them the request
  // carries no credentials.
  auto credentials = check_registry_credentials(k.username, k.credential, k.serveraddress);
  return ipc::PullImageParams{c.image, ipc::PullImageOptions{c.tag}, std::move(credentials), {}};
}

ipc::PushImageParams push_params(const g::ImagePushCommand& c) {
  const auto& k = c.credentials;
  return ipc::PushImageParams{c.image, c.tag, check_registry_credentials(k.username, k.credential, k.serveraddress)};
}

ipc::BuildImageParams build_params(const g::ImageBuildCommand& c) {
  ipc::BuildImageParams p;
  // Only this path and the context path are made absolute; `dockerfile` and the other plain
  // options are copied as typed.
  p.dockerfile_path = absolute_path_string(c.dockerfile_path);
  if (c.context_path) p.context_path = absolute_path_string(*c.context_path);
  p.dockerfile = c.dockerfile;
  p.t = c.t;
  p.extrahosts = c.extrahosts;
  p.remote = c.remote;
  p.q = c.q;
  p.nocache = c.nocache;
  p.cachefrom = c.cachefrom;
  p.pull = c.pull;
  p.rm = c.rm;
  p.forcerm = c.forcerm;
  p.memory = c.memory;
  p.memswap = c.memswap;
  p.cpushares = c.cpushares;
  p.cpusetcpus = c.cpusetcpus;
  p.cpuperiod = c.cpuperiod;
  p.cpuquota = c.cpuquota;
  // parse_key_value_list gives none for an empty list, which is turned into an empty map here and
  // for the labels. A repeated key keeps its last value.
  p.buildargs = parse_key_value_list(c.buildargs).value_or(std::map<std::string, std::string>{});
  p.shmsize = c.shmsize;
  p.squash = c.squash;
  p.labels = parse_key_value_list(c.labels).value_or(std::map<std::string, std::string>{});
  p.networkmode = c.networkmode;
  p.platform = c.platform;
  p.target = c.target;
  p.version = c.version;
  return p;
}

// The result says whether the command was a streamed one, not whether it succeeded: failures in
// building the request or in the coroutine leave as exceptions.
bool run_image_stream(const I& command, const std::optional<std::string>& host) {
  if (const auto* pull = std::get_if<I::Pull>(&command.value)) {
    auto params = pull_params(*pull);
    // Blocks until the stream is over, so true comes back only after the work has finished.
    run_async_command(stream::pull_image_with_progress(std::move(params), host, pull->json));
  } else if (const auto* push = std::get_if<I::Push>(&command.value)) {
    auto params = push_params(*push);
    run_async_command(stream::push_image_with_progress(std::move(params), host, push->json));
  } else if (const auto* build = std::get_if<I::Build>(&command.value)) {
    auto params = build_params(*build);
    run_async_command(stream::build_image_with_progress(std::move(params), host, build->json));
  } else {
    return false;
  }
  return true;
}

}  // namespace tidewharf::cli::commands
