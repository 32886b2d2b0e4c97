/*
 * Maps every image call onto the engine's HTTP API and shapes the answer as JSON.
 * handle_image_ipc_call visits the variant, and the parameter type picks the run overload that
 * builds a Target, awaits the engine and returns the value. Replies that are passed on go through
 * a record type and back, so the records decide which members the caller sees. Export and import
 * are handed to the file transfer functions, and export alone takes the journal path.
 */
#include "core/image/image_ops.hpp"

#include "core/async/co_visit.hpp"
#include "core/engine/engine_call.hpp"
#include "core/image/image_file_transfer.hpp"
#include "core/image/image_log.hpp"
#include "core/image/image_records.hpp"
#include "core/system/prune.hpp"

namespace tidewharf::core::image {
namespace {

using engine::EngineRequest;
using engine::Target;

// Reads the reply as a vector of Record and writes each item back, which drops members the record
// does not name. Starting from json::array() makes an empty list come out as [] and not null.
template <class Record>
nlohmann::json record_list(const engine::EngineClient& client, const nlohmann::json& reply) {
  auto list = engine::read_reply<std::vector<Record>>(client, reply);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : list) out.push_back(json::to_value(item));
  return out;
}

// Returns the reply as the engine sent it; callers still have to pass it through a record. The
// client is held by reference across the co_await, so it must outlive the awaitable.
boost::asio::awaitable<nlohmann::json> get(engine::EngineClient& client, Target target) {
  EngineRequest request{.method = "GET", .target = target.str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  co_return reply;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::ListImagesParams) {
  Target target("/images/json");
  auto reply = co_await get(client, std::move(target));
  co_return record_list<EngineImageSummary>(client, reply);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::InspectImageParams call) {
  // The name goes through named_target, not into the path as plain text: "../info" ends as an
  // InvalidParam error.
  Target target = engine::named_target("/images", call.image).literal("/json");
  auto reply = co_await get(client, std::move(target));
  co_return json::to_value(engine::read_reply<EngineImageInspect>(client, reply));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::ImageHistoryParams call) {
  Target target = engine::named_target("/images", call.image).literal("/history");
  auto reply = co_await get(client, std::move(target));
  co_return record_list<EngineHistoryEntry>(client, reply);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::SearchImagesParams call) {
  Target target("/images/search");
  // Empty filters are still sent, as {}, which reads filters=%7B%7D in the request.
  target.query("term", call.term).query("filters", engine::filters_text({}));
  auto reply = co_await get(client, std::move(target));
  co_return record_list<EngineSearchResult>(client, reply);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::TagImageParams call) {
  // The default is settled here so that the tag query is always written: no tag gives tag=latest,
  // "7" gives tag=7.
  const std::string tag = call.tag.value_or("latest");
  const std::string reference = image_ref_with_default_tag(call.repo, tag);
  Target target = engine::named_target("/images", call.image).literal("/tag");
  target.query("repo", call.repo).query("tag", tag);
  EngineRequest request{.method = "POST", .target = target.str()};
  co_await engine::docker_json(client, std::move(request));
  image_log()->info("Image tagged: {} -> {}", call.image, reference);
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::RemoveImageParams call) {
  Target target = engine::named_target("/images", call.image);
  // With options, both flags are written even when unset: force alone gives
  // force=true&noprune=false. Without options the request has no query.
  if (call.options) {
    target.flag("force", call.options->force.value_or(false));
    target.flag("noprune", call.options->noprune.value_or(false));
  }
  EngineRequest request{.method = "DELETE", .target = target.str()};
  // The engine's list of untagged and deleted images is dropped; the caller only learns that the
  // call did not throw.
  co_await engine::docker_json(client, std::move(request));
  co_return nullptr;
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::PruneImagesParams call) {
  Target target("/images/prune");
  // Options without filters send an empty filter object, while no options at all send no query.
  if (call.options) target.query("filters", engine::filters_text(call.options->filters.value_or(ipc::FilterSet{})));
  EngineRequest request{.method = "POST", .target = target.str()};
  auto reply = co_await engine::docker_json(client, std::move(request));
  auto pruned = engine::read_reply<system::EnginePruneResponse>(client, reply);
  // An entry that was only untagged still takes a place in the result: Untagged "a:1" and Deleted
  // "sha256:b" give ["", "sha256:b"].
  co_return json::to_value(system::prune_images_result(pruned));
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::ExportImageParams call,
                                           std::optional<std::filesystem::path> export_journal) {
  auto result =
      co_await export_image_to_file(client, std::move(call.image), std::move(call.save_path), std::move(export_journal));
  co_return json::to_value(result);
}

boost::asio::awaitable<nlohmann::json> run(engine::EngineClient& client, ipc::ImportImageParams call) {
  const bool quiet = call.quiet.value_or(false);
  co_await import_image_from_file(client, std::move(call.source), quiet);
  co_return nullptr;
}

}  // namespace

std::string image_ref_with_default_tag(std::string_view image, const std::optional<std::string>& tag) {
  std::string out(image);
  out += ':';
  out += tag.value_or("latest");
  return out;
}

boost::asio::awaitable<nlohmann::json> handle_image_ipc_call(ImageCall call, engine::EngineClient& client,
                                                             std::optional<std::filesystem::path> export_journal) {
  auto each = [&client, &export_journal](auto c) {
    // Only the export overload has a third parameter, so the choice must be made at compile time.
    // Taking c by value keeps its decltype free of const and references, which the comparison
    // needs.
    if constexpr (std::is_same_v<decltype(c), ipc::ExportImageParams>) {
      return run(client, std::move(c), std::move(export_journal));
    } else {
      return run(client, std::move(c));
    }
  };
  // Awaiting here, not returning the awaitable, keeps the lambda and the client and journal it
  // refers to alive until the call has finished.
  auto reply = co_await async::co_visit<nlohmann::json>(std::move(call.value), each);
  co_return reply;
}

}  // namespace tidewharf::core::image
