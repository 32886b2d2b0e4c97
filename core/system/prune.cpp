/*
 * Turns the engine's prune answers into counts and bytes, and runs a system prune over the
 * switched-on categories. Four of them are POST requests through engine_prune, whose shared reply
 * record is narrowed by the matching *_pruned function; the build cache goes through the docker
 * command line and its printed text instead. prune_system awaits these steps one by one, so an
 * exception leaves the later categories untouched. Lists or sizes the engine leaves out count as
 * zero.
 */
#include "core/system/prune.hpp"

#include <system_error>

#include "core/engine/engine_call.hpp"
#include "core/system/size_text.hpp"

namespace tidewharf::core::system {
namespace {

std::uint64_t entries(const std::optional<std::vector<std::string>>& list) { return list ? list->size() : 0; }

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

boost::asio::awaitable<EnginePruneResponse> engine_prune(engine::EngineClient& client, const char* target) {
  engine::EngineRequest request{.method = "POST", .target = target};
  auto reply = co_await engine::docker_json(client, std::move(request));
  co_return engine::read_reply<EnginePruneResponse>(client, reply);
}

}  // namespace

PruneCategoryResult containers_pruned(const EnginePruneResponse& reply) {
  return {entries(reply.containers_deleted), reply.space_reclaimed.value_or(0)};
}

// An item that was merely untagged adds nothing: for one item with "Untagged" and another with
// "Deleted" the count is 1.
PruneCategoryResult images_pruned(const EnginePruneResponse& reply) {
  std::uint64_t deleted = 0;
  if (reply.images_deleted) {
    for (const auto& item : *reply.images_deleted) deleted += item.deleted ? 1 : 0;
  }
  return {deleted, reply.space_reclaimed.value_or(0)};
}

PruneCategoryResult networks_pruned(const EnginePruneResponse& reply) {
  return {entries(reply.networks_deleted), 0};
}

PruneCategoryResult volumes_pruned(const EnginePruneResponse& reply) {
  return {entries(reply.volumes_deleted), reply.space_reclaimed.value_or(0)};
}

// Keeps one entry per item of the answer, an empty string where "Deleted" is absent, so this list
// can be longer than the count from images_pruned.
PruneImagesResult prune_images_result(const EnginePruneResponse& reply) {
  PruneImagesResult out{.space_reclaimed = reply.space_reclaimed.value_or(0)};
  if (reply.images_deleted) {
    for (const auto& item : *reply.images_deleted) out.images_deleted.push_back(item.deleted.value_or(""));
  }
  return out;
}

PruneVolumeResult prune_volume_result(const EnginePruneResponse& reply) {
  return {.volumes_deleted = reply.volumes_deleted.value_or(std::vector<std::string>{}),
          .space_reclaimed = reply.space_reclaimed.value_or(0)};
}

boost::asio::awaitable<SystemPruneResult> prune_system(engine::EngineClient& client,
                                                       host_resolver::DockerClient docker_client,
                                                       PruneSwitches switches) {
  // Categories that are switched off keep the zero counts of this default result.
  SystemPruneResult out;
  if (switches.containers) {
    auto reply = co_await engine_prune(client, "/containers/prune");
    out.containers = containers_pruned(reply);
  }
  if (switches.images) {
    auto reply = co_await engine_prune(client, "/images/prune");
    out.images = images_pruned(reply);
  }
  if (switches.networks) {
    auto reply = co_await engine_prune(client, "/networks/prune");
    out.networks = networks_pruned(reply);
  }
  if (switches.volumes) {
    auto reply = co_await engine_prune(client, "/volumes/prune");
    out.volumes = volumes_pruned(reply);
  }
  if (switches.build_cache) {
    auto cache = co_await prune_build_cache(std::move(docker_client));
    out.build_cache = {cache.first, cache.second};
  }
  // Networks are left out of the sum because networks_pruned sets their space to 0.
  out.total_reclaimed = out.containers.space_reclaimed + out.images.space_reclaimed +
                        out.volumes.space_reclaimed + out.build_cache.space_reclaimed;
  co_return out;
}

boost::asio::awaitable<std::pair<std::uint64_t, std::int64_t>> prune_build_cache(
    host_resolver::DockerClient docker_client) {
  auto program = compose::find_cli_binary("docker");
  if (!program) throw compose::cli_not_found_error("docker");
  auto command = compose::new_hidden_command(*program);
  compose::docker_host_env_value(command, docker_client);
  // --force skips the confirmation question, which would otherwise need an answer on standard
  // input.
  command.args = {"builder", "prune", "--force"};
  platform::CapturedRun run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    throw error::CoreApiError(error::IoError::from(e));
  }
  if (run.exit_code != 0) {
    // The error text prefers stderr, then stdout, then a fixed sentence. text is a view into run,
    // so it is copied into a std::string for the exception, which outlives run.
    std::string_view text = trimmed(run.err);
    if (text.empty()) text = trimmed(run.out);
    if (text.empty()) text = "Docker build cache prune failed";
    throw error::CoreApiError::other(std::string(text));
  }
  co_return parse_builder_prune_output(run.out);
}

}  // namespace tidewharf::core::system
