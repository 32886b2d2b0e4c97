#pragma once

// The thin container, image and system-information requests other families
// build on. Each sends one request and hands back the engine's own record as
// JSON; failures are CoreApiError (Docker for everything the engine or the
// connection refused). No retry, time limit or cache is added here.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/client.hpp"

namespace tidewharf::core::engine {

using FilterMap = std::map<std::string, std::vector<std::string>>;

struct RemoveContainerOptions {
  bool v = false;
  bool force = false;
  bool link = false;
};

struct ContainerListOptions {
  bool all = false;
  std::optional<std::int64_t> limit;
  bool size = false;
  std::optional<FilterMap> filters;  // none is sent as an empty map
};

struct ImageListOptions {
  bool all = false;
  FilterMap filters;
  bool digests = false;
};

boost::asio::awaitable<void> start_container_raw(EngineClient& client, std::string id);

// The configuration is read into the engine's create body
// (ContainerCreateBody) and sent as read; one that does not read is refused
// as an invalid parameter ("invalid param: " and the reader's text) before
// a request is sent. The name is always sent, an empty one included. Gives
// the engine's answer (Id, Warnings).
boost::asio::awaitable<nlohmann::json> create_container_raw(EngineClient& client, std::string name,
                                                            std::optional<std::string> platform,
                                                            nlohmann::json config);

// No options: no query, the engine's defaults apply.
boost::asio::awaitable<void> remove_container_raw(EngineClient& client, std::string id,
                                                  std::optional<RemoveContainerOptions> options);

boost::asio::awaitable<nlohmann::json> inspect_container_raw(EngineClient& client, std::string id);

// The container summaries, with the leading "/" taken off every name.
boost::asio::awaitable<nlohmann::json> list_containers_raw(EngineClient& client, ContainerListOptions options);

boost::asio::awaitable<nlohmann::json> list_images_raw(EngineClient& client, ImageListOptions options);

// GET /info, the engine's members passed through unchanged.
boost::asio::awaitable<nlohmann::json> engine_system_info(EngineClient& client);

}  // namespace tidewharf::core::engine
