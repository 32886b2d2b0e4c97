#include "core/engine/container_calls.hpp"

#include "core/engine/container_create_body.hpp"
#include "core/engine/engine_call.hpp"
#include "json/describe.hpp"
#include "json/record_error.hpp"

namespace tidewharf::core::engine {

boost::asio::awaitable<void> start_container_raw(EngineClient& client, std::string id) {
  EngineRequest request{.method = "POST", .target = named_target("/containers", id).literal("/start").str()};
  co_await docker_json(client, std::move(request));
}

boost::asio::awaitable<nlohmann::json> create_container_raw(EngineClient& client, std::string name,
                                                            std::optional<std::string> platform,
                                                            nlohmann::json config) {
  ContainerCreateBody body;
  try {
    body = json::read_value<ContainerCreateBody>(config);
  } catch (const json::ReadError& e) {
    throw error::CoreApiError::invalid_param(e.what());
  }
  Target target("/containers/create");
  target.query("name", name);
  if (platform) target.query("platform", *platform);
  EngineRequest request{.method = "POST", .target = target.str(), .body = json::to_text(body)};
  auto reply = co_await docker_json(client, std::move(request));
  co_return reply;
}

boost::asio::awaitable<void> remove_container_raw(EngineClient& client, std::string id,
                                                  std::optional<RemoveContainerOptions> options) {
  Target target = named_target("/containers", id);
  if (options) target.flag("v", options->v).flag("force", options->force).flag("link", options->link);
  EngineRequest request{.method = "DELETE", .target = target.str()};
  co_await docker_json(client, std::move(request));
}

boost::asio::awaitable<nlohmann::json> inspect_container_raw(EngineClient& client, std::string id) {
  EngineRequest request{.method = "GET", .target = named_target("/containers", id).literal("/json").str()};
  auto reply = co_await docker_json(client, std::move(request));
  co_return reply;
}

boost::asio::awaitable<nlohmann::json> list_containers_raw(EngineClient& client, ContainerListOptions options) {
  Target target("/containers/json");
  target.flag("all", options.all);
  if (options.limit) target.query("limit", std::to_string(*options.limit));
  target.flag("size", options.size).query("filters", filters_text(options.filters.value_or(FilterMap{})));
  EngineRequest request{.method = "GET", .target = target.str()};
  auto list = co_await docker_json(client, std::move(request));
  if (list.is_array()) {
    for (auto& summary : list) {
      auto names = summary.find("Names");
      if (names == summary.end() || !names->is_array()) continue;
      for (auto& n : *names) {
        if (!n.is_string()) continue;
        auto& text = n.get_ref<std::string&>();
        text.erase(0, text.find_first_not_of('/') == std::string::npos ? text.size() : text.find_first_not_of('/'));
      }
    }
  }
  co_return list;
}

boost::asio::awaitable<nlohmann::json> list_images_raw(EngineClient& client, ImageListOptions options) {
  Target target("/images/json");
  target.flag("all", options.all).query("filters", filters_text(options.filters)).flag("digests", options.digests);
  EngineRequest request{.method = "GET", .target = target.str()};
  auto list = co_await docker_json(client, std::move(request));
  co_return list;
}

boost::asio::awaitable<nlohmann::json> engine_system_info(EngineClient& client) {
  EngineRequest request{.method = "GET", .target = "/info"};
  auto info = co_await docker_json(client, std::move(request));
  co_return info;
}

}  // namespace tidewharf::core::engine
