#include "gui/commands/image/image.hpp"

#include <set>
#include <utility>
#include <vector>

#include "core/engine/container_calls.hpp"
#include "core/engine/url.hpp"
#include "core/image/export_journal.hpp"
#include "core/image/image_ops.hpp"
#include "core/system/system_records.hpp"
#include "gui/commands/container/container.hpp"
#include "gui/commands/invocation.hpp"

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/app_data_dir.hpp"
#include "gui/state/digest_cache.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_IMAGE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;

asio::awaitable<std::string> registry_manifest_digest(const core::image_upgrade::ImageReference& reference,
                                                      const std::optional<ipc::RegistryCredentialParams>& credentials,
                                                      const DigestCheckSettings& settings) {
  const auto client = core::registry_http::registry_http_client(settings.http);
  try {
    co_return co_await core::image_upgrade::registry_manifest_digest(client, settings.names, reference.registry,
                                                                     reference.repository, reference.reference,
                                                                     credentials);
  } catch (const core::image_upgrade::RegistryError& e) {
    const auto kind = e.kind() == core::image_upgrade::RegistryError::Kind::Http ? CommandError::Kind::HttpClientError
                                                                                 : CommandError::Kind::RegistryError;
    throw CommandError(kind, e.what());
  }
}

asio::awaitable<ImageDigestCheck> check_image_digest_upgrade(const state::AppState& state, std::string image_name,
                                                             std::string image_id,
                                                             std::optional<ipc::RegistryCredentialParams> credentials,
                                                             DigestCheckSettings settings) {
  auto engine = co_await state::current_docker_with_context(state);
  const auto client = co_await state::current_docker_client(state);
  const std::string key = state::digest_cache_key(state::docker_client_key(client), image_name, image_id);
  if (auto cached = co_await state::lookup_digest_cache(state, key)) {
    co_return ImageDigestCheck{cached->upgradable, std::move(cached->remote_digest), std::nullopt};
  }
  const auto reference = core::image_upgrade::parse_image_reference(image_name, settings.names);
  std::vector<std::string> repo_digests;
  try {
    const auto inspected = co_await engine.get_json("/images/" + core::engine::encode_path_segment(image_id) + "/json");
    if (auto it = inspected.find("RepoDigests"); it != inspected.end() && it->is_array()) {
      for (const auto& entry : *it) {
        if (entry.is_string()) repo_digests.push_back(entry.get<std::string>());
      }
    }
  } catch (const core::error::DockerError& e) {
    throw CommandError(e);
  } catch (const std::invalid_argument&) {
    throw CommandError(core::error::DockerError::api(404, std::string("No such image: ") + image_id));
  }
  std::string remote = co_await registry_manifest_digest(reference, credentials, settings);
  std::optional<std::string> local;
  bool upgradable = true;
  for (const auto& entry : repo_digests) {
    if (entry.ends_with(remote)) {
      local = entry;
      upgradable = false;
      break;
    }
  }
  if (!local && !repo_digests.empty()) local = repo_digests.front();
  co_await state::store_digest_cache(state, key, remote, upgradable);
  co_return ImageDigestCheck{upgradable, std::move(remote), std::move(local)};
}

asio::awaitable<nlohmann::ordered_json> check_image_upgrade(const state::AppState& state, const nlohmann::json& args) {
  constexpr const char* kCommand = "check_image_upgrade";
  auto name = required_arg<std::string>(args, kCommand, "imageName");
  auto id = required_arg<std::string>(args, kCommand, "imageId");
  std::optional<ipc::RegistryCredentialParams> credentials;
  if (auto it = args.find("credentials"); it != args.end() && !it->is_null()) {
    credentials = required_arg<ipc::RegistryCredentialParams>(args, kCommand, "credentials");
  }
  // A named value: the compiler mishandles a braced temporary bound to a
  // coroutine's by-value parameter.
  DigestCheckSettings settings;
  const auto result =
      co_await check_image_digest_upgrade(state, std::move(name), std::move(id), std::move(credentials), settings);
  co_return json::to_ordered(result);
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::image_commands {
namespace {

// Runs one call of the core's image family.
template <class Call>
asio::awaitable<std::string> run_image_call(const CommandContext& ctx, Call call,
                                            std::optional<std::filesystem::path> export_journal = std::nullopt) {
  core::image::ImageCall whole{std::move(call)};
  const EngineOperation operation = [&](core::engine::EngineClient& engine) -> asio::awaitable<json::ValueOrText> {
    co_return co_await core::image::handle_image_ipc_call(std::move(whole), engine, std::move(export_journal));
  };
  co_return co_await with_current_engine(ctx.state, operation);
}

std::string image_arg(Invocation& inv) { return required_arg<std::string>(inv.args(), inv.name(), "image"); }

template <class Params>
asio::awaitable<std::string> run_on_image(const CommandContext& ctx, Invocation& inv) {
  Params params{image_arg(inv)};
  co_return co_await run_image_call(ctx, std::move(params));
}

}  // namespace

Answer list_image(const CommandContext& ctx, Invocation&) {
  ipc::ListImagesParams params;
  co_return co_await run_image_call(ctx, std::move(params));
}
Answer inspect_image(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_on_image<ipc::InspectImageParams>(ctx, inv);
}
Answer image_history(const CommandContext& ctx, Invocation& inv) {
  co_return co_await run_on_image<ipc::ImageHistoryParams>(ctx, inv);
}
Answer search_images(const CommandContext& ctx, Invocation& inv) {
  ipc::SearchImagesParams params{required_arg<std::string>(inv.args(), inv.name(), "term")};
  co_return co_await run_image_call(ctx, std::move(params));
}
Answer tag_image(const CommandContext& ctx, Invocation& inv) {
  auto image = image_arg(inv);
  auto options = required_arg<ipc::TagImageOptions>(inv.args(), inv.name(), "options");
  ipc::TagImageParams params{std::move(image), std::move(options.repo), std::move(options.tag)};
  co_return co_await run_image_call(ctx, std::move(params));
}
Answer remove_image(const CommandContext& ctx, Invocation& inv) {
  auto image = image_arg(inv);
  ipc::RemoveImageParams params{std::move(image),
                                optional_arg<ipc::RemoveImageOptions>(inv.args(), inv.name(), "options")};
  co_return co_await run_image_call(ctx, std::move(params));
}
Answer prune_images(const CommandContext& ctx, Invocation& inv) {
  ipc::PruneImagesParams params{optional_arg<ipc::PruneImagesOptions>(inv.args(), inv.name(), "options")};
  co_return co_await run_image_call(ctx, std::move(params));
}
Answer export_image(const CommandContext& ctx, Invocation& inv) {
  auto image = image_arg(inv);
  auto options = required_arg<ipc::ExportImageOptions>(inv.args(), inv.name(), "options");
  ipc::ExportImageParams params{std::move(image), std::move(options.save_path)};
  std::filesystem::path journal = core::image::desktop_export_journal_dir(state::app_data_dir_of(*ctx.app));
  co_return co_await run_image_call(ctx, std::move(params), std::move(journal));
}
Answer import_image(const CommandContext& ctx, Invocation& inv) {
  auto source = required_arg<std::string>(inv.args(), inv.name(), "source");
  auto options = optional_arg<ImportImageOptions>(inv.args(), inv.name(), "options").value_or(ImportImageOptions{});
  ipc::ImportImageParams params{std::move(source), options.quiet};
  co_return co_await run_image_call(ctx, std::move(params));
}

Answer get_image_stats(const CommandContext& ctx, Invocation&) {
  const EngineOperation operation = [](core::engine::EngineClient& engine) -> asio::awaitable<json::ValueOrText> {
    const core::engine::ImageListOptions all_images;
    const auto images = co_await core::engine::list_images_raw(engine, all_images);
    const core::engine::ContainerListOptions running_only;
    const auto running = co_await core::engine::list_containers_raw(engine, running_only);
    std::set<std::string> running_images;
    for (const auto& c : running) {
      if (c.contains("ImageID") && c["ImageID"].is_string()) running_images.insert(c["ImageID"].get<std::string>());
    }
    core::system::ImageStats stats;
    for (const auto& image : images) {
      ++stats.total;
      if (image.contains("Size") && image["Size"].is_number_integer()) stats.size += image["Size"].get<std::int64_t>();
      if (image.contains("Id") && running_images.contains(image["Id"].get<std::string>())) ++stats.in_use;
    }
    co_return json::ValueOrText::written(json::to_text(stats));
  };
  co_return co_await with_current_engine(ctx.state, operation);
}

Answer clear_digest_cache(const CommandContext& ctx, Invocation&) {
  co_return (co_await state::clear_digest_cache(ctx.state)).dump();
}

Answer check_image_upgrade(const CommandContext& ctx, Invocation& inv) {
  co_return (co_await commands::check_image_upgrade(ctx.state, inv.args())).dump();
}

}  // namespace tidewharf::gui::commands::image_commands
