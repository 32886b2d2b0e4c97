#include "core/image_upgrade/checker.hpp"

#include <utility>

#include "core/engine/engine_error.hpp"
#include "core/engine/url.hpp"
#include "core/image_upgrade/classify.hpp"
#include "core/image_upgrade/records.hpp"

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;

namespace {

// The repository digests of an image; none when it cannot be inspected
// (a check then treats its containers as having no digests).
asio::awaitable<std::vector<std::string>> repo_digests_or_none(engine::EngineClient& engine,
                                                               const std::string& image_id) {
  std::vector<std::string> digests;
  nlohmann::json inspected;
  try {
    inspected = co_await engine.get_json("/images/" + engine::encode_path_segment(image_id) + "/json");
  } catch (const engine::EngineError&) {
    // An image that cannot be inspected has nothing to compare: no digests.
    co_return digests;
  }
  if (const auto it = inspected.find("RepoDigests"); it != inspected.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_string()) digests.push_back(entry.get<std::string>());
    }
  }
  co_return digests;
}

asio::awaitable<RemoteDigestAnswer> ask_registry(const RegistryDigestSource& registry, const ImageReference& ref,
                                                 std::optional<ipc::RegistryCredentialParams> credential) {
  RemoteDigestAnswer answer;
  try {
    answer.digest = co_await registry.manifest_digest(ref.registry, ref.repository, ref.reference, std::move(credential));
  } catch (const RegistryError& e) {
    answer.rate_limited = e.kind() == RegistryError::Kind::RateLimited;
    answer.retry_after_seconds = e.retry_after_seconds();
    answer.failure = e.what();
  }
  co_return answer;
}

}  // namespace

asio::awaitable<std::vector<ImageContainerRow>> list_containers_by_image(engine::EngineClient& engine,
                                                                         std::string image_ref) {
  nlohmann::json listed;
  try {
    listed = co_await engine.get_json("/containers/json?all=true");
  } catch (const engine::EngineError& e) {
    throw ImageUpgradeError::docker(std::string("list_containers_by_image: ") + e.what());
  }
  co_return image_container_rows(listed, image_ref);
}

asio::awaitable<CheckOutcome> check_watch(const ImageUpgradeWatch& watch, const CheckHost& host,
                                          const RegistryDigestSource& registry,
                                          std::optional<ipc::RegistryCredentialParams> credential,
                                          RemoteDigestMemo& memo, const PublicRegistry& names) {
  if (host.host_id != watch.host_id) {
    co_return error_outcome("host mismatch: expected " + watch.host_id + ", got " + host.host_id);
  }
  auto engine = host.engine;
  std::vector<ImageContainerRow> rows;
  try {
    rows = co_await list_containers_by_image(engine, watch.image_ref);
  } catch (const ImageUpgradeError& e) {
    co_return error_outcome(std::string("list containers: ") + e.what());
  }
  if (rows.empty()) co_return CheckOutcome{.status = ImageUpgradeStatus::Orphaned};

  std::map<std::string, std::vector<std::string>> digests_by_image;
  std::vector<WatchedContainer> watched;
  for (auto& row : rows) {
    auto known = digests_by_image.find(row.image_id);
    if (known == digests_by_image.end()) {
      known = digests_by_image.emplace(row.image_id, co_await repo_digests_or_none(engine, row.image_id)).first;
    }
    watched.push_back({std::move(row.id), std::move(row.name), std::move(row.labels), known->second});
  }
  auto [to_check, managed] = watchtower_excluded(std::move(watched));
  if (to_check.empty()) {
    co_return CheckOutcome{.status = ImageUpgradeStatus::WatchtowerManaged,
                           .excluded_by_watchtower = container_briefs(managed, std::nullopt)};
  }

  auto answer = memo.find(watch.image_ref);
  if (answer == memo.end()) {
    const auto ref = parse_image_reference(watch.image_ref, names);
    answer = memo.emplace(watch.image_ref, co_await ask_registry(registry, ref, std::move(credential))).first;
  }
  const RemoteDigestAnswer& remote = answer->second;
  CheckOutcome outcome{.status = ImageUpgradeStatus::Error,
                       .affected_containers = container_briefs(to_check, remote.digest),
                       .excluded_by_watchtower = container_briefs(managed, remote.digest)};
  if (remote.digest) {
    outcome.status = compare_container_digests(to_check, remote.digest);
    outcome.remote_digest = remote.digest;
  } else if (remote.rate_limited) {
    outcome.error_message = "rate limited";
    outcome.retry_after_seconds = remote.retry_after_seconds.value_or(kDefaultRetryAfterSeconds);
  } else {
    outcome.error_message = "registry: " + remote.failure;
  }
  co_return outcome;
}

}  // namespace tidewharf::core::image_upgrade
