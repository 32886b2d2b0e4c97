#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/engine/client.hpp"
#include "ipc_types/image.hpp"

namespace tidewharf::core::image {

// One call of the image family, as the dispatcher read its parameters.
struct ImageCall {
  std::variant<ipc::ListImagesParams, ipc::InspectImageParams, ipc::RemoveImageParams, ipc::TagImageParams,
               ipc::ImageHistoryParams, ipc::SearchImagesParams, ipc::PruneImagesParams, ipc::ExportImageParams,
               ipc::ImportImageParams>
      value;
};

// "name:tag", the tag "latest" when none is given (a tag already in the name
// is not looked at).
std::string image_ref_with_default_tag(std::string_view image, const std::optional<std::string>& tag);

// Runs the call against the engine and gives its result as a JSON value
// (sorted keys): image records under the engine's names, null for the calls
// that only act, the snake_case prune and export results. Throws
// CoreApiError (Docker for engine failures, Io for file failures). An export
// writes its partial file down in `export_journal` (export_journal.hpp).
boost::asio::awaitable<nlohmann::json> handle_image_ipc_call(
    ImageCall call, engine::EngineClient& client, std::optional<std::filesystem::path> export_journal = std::nullopt);

}  // namespace tidewharf::core::image
