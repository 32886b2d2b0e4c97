#pragma once

// The engine requests of the backup and restore jobs, each one step: the
// errors are CoreApiError (Docker for the engine's own).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/backup/job_progress.hpp"
#include "core/engine/client.hpp"

namespace tidewharf::core::backup {

// One JSON exchange; an error status throws Docker.
boost::asio::awaitable<nlohmann::json> engine_json(engine::EngineClient& client, std::string method, std::string target,
                                                   std::optional<nlohmann::json> body = std::nullopt);

// Whether the engine has the image (404 gives false).
boost::asio::awaitable<bool> image_exists(engine::EngineClient& client, const std::string& reference);
// POST /containers/{id}/unpause; an error status throws Docker.
boost::asio::awaitable<void> unpause_container(engine::EngineClient& client, const std::string& id);
// DELETE /images/{name}; an image that is not there (404) counts as
// removed, any other error status throws Docker.
boost::asio::awaitable<void> remove_image(engine::EngineClient& client, const std::string& reference, bool force,
                                          bool noprune);
// remove_image with the outcome ignored.
boost::asio::awaitable<void> remove_image_quietly(engine::EngineClient& client, const std::string& reference, bool force,
                                                  bool noprune);
// DELETE /containers/{id} with force; the outcome is ignored.
boost::asio::awaitable<void> remove_container_quietly(engine::EngineClient& client, const std::string& id);

// The response body of a request, opened; Docker for an error status.
boost::asio::awaitable<engine::EngineBodyReader> open_engine_body(engine::EngineClient& client,
                                                                  engine::EngineRequest request);

// The next piece of the body, none at its end; Other `cancelled_text` once
// the token is set, whichever comes first.
boost::asio::awaitable<std::optional<std::string>> next_item_or_cancelled(engine::EngineBodyReader& reader,
                                                                          JobToken& token,
                                                                          const std::string& cancelled_text);

// GET /containers/{helper}/archive?path=/data gzip-compressed into `file`
// as it arrives; the number of tar bytes received.
boost::asio::awaitable<std::uint64_t> download_helper_data_archive(engine::EngineClient& client,
                                                                   const std::string& helper_id,
                                                                   const std::filesystem::path& file, JobToken& token);

}  // namespace tidewharf::core::backup
