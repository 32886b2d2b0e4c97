#include "gui/commands/image/hub.hpp"

#include <cctype>
#include <memory>
#include <utility>

#include "core/error/command_error.hpp"
#include "core/hub/api.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {
namespace asio = boost::asio;

namespace {

std::string snake_case_key(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

// The process's one Hub HTTP client, made by the first Hub command (a
// function-local static: later callers wait for its construction).
std::shared_ptr<const core::registry_http::RegistryHttpClient> hub_http_client() {
  static const auto client = std::make_shared<const core::registry_http::RegistryHttpClient>();
  return client;
}

asio::awaitable<core::hub::HubClient> hub_client_of(const state::AppState& state) {
  auto guard = co_await state.docker_hub_api_base->mutex.lock();
  co_return core::hub::HubClient{state.docker_hub_api_base->value, hub_http_client()};
}

// Runs the Hub operation; its HubError becomes an Other error with its text.
template <class Result, class Operation>
asio::awaitable<std::string> hub_answer(const state::AppState& state, Operation operation) {
  const auto client = co_await hub_client_of(state);
  try {
    Result result = co_await operation(client);
    co_return snake_case_keys(json::to_ordered(result)).dump();
  } catch (const core::hub::HubError& e) {
    throw core::error::CommandError::other(e.what());
  }
}

}  // namespace

nlohmann::ordered_json snake_case_keys(nlohmann::ordered_json value) {
  if (value.is_array()) {
    for (auto& item : value) item = snake_case_keys(std::move(item));
  } else if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto& [key, item] : value.items()) out[snake_case_key(key)] = snake_case_keys(std::move(item));
    return out;
  }
  return value;
}

namespace hub_commands {

Answer search_hub_images(const CommandContext& ctx, Invocation& inv) {
  ipc::HubSearchParams params;
  params.query = required_arg<std::string>(inv.args(), inv.name(), "query");
  params.page = optional_arg<std::uint32_t>(inv.args(), inv.name(), "page");
  params.page_size = optional_arg<std::uint32_t>(inv.args(), inv.name(), "pageSize");
  co_return co_await hub_answer<ipc::HubSearchResponse>(ctx.state, [&](const core::hub::HubClient& client) {
    return core::hub::search_hub_repositories(client, std::move(params));
  });
}

Answer get_hub_image_detail(const CommandContext& ctx, Invocation& inv) {
  ipc::HubImageDetailParams params;
  params.ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  params.name = required_arg<std::string>(inv.args(), inv.name(), "name");
  co_return co_await hub_answer<ipc::HubImageDetail>(ctx.state, [&](const core::hub::HubClient& client) {
    return core::hub::get_hub_repository(client, std::move(params));
  });
}

Answer get_hub_image_tags(const CommandContext& ctx, Invocation& inv) {
  ipc::HubTagsParams params;
  params.ns = required_arg<std::string>(inv.args(), inv.name(), "namespace");
  params.name = required_arg<std::string>(inv.args(), inv.name(), "name");
  params.page = optional_arg<std::uint32_t>(inv.args(), inv.name(), "page");
  params.page_size = optional_arg<std::uint32_t>(inv.args(), inv.name(), "pageSize");
  co_return co_await hub_answer<ipc::HubTagsResponse>(ctx.state, [&](const core::hub::HubClient& client) {
    return core::hub::list_hub_tags(client, std::move(params));
  });
}

}  // namespace hub_commands
}  // namespace tidewharf::gui::commands
