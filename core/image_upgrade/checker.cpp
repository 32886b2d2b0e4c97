/*
 * Decides the status of one watch from the engine's containers, their images' digests and the
 * registry's answer. check_watch lists the containers first and stops early when there are none;
 * it then inspects the images and, if needed, asks the registry at the same time. Engine and
 * registry errors are turned into values or outcomes on the way. The caller's memo carries
 * registry answers from one check to the next, failures included.
 */
#include "core/image_upgrade/checker.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/join_all.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/url.hpp"
#include "core/image_upgrade/classify.hpp"
#include "core/image_upgrade/records.hpp"

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;

namespace {

// Image inspections a check has under way at once.
constexpr std::size_t kInspectionsAtOnce = 4;

using RepoDigestsByImage = std::map<std::string, std::vector<std::string>>;

// The repository digests of an image; none when it cannot be inspected
// (a check then treats its containers as having no digests).
asio::awaitable<std::vector<std::string>> repo_digests_or_none(engine::EngineClient engine, std::string image_id) {
  std::vector<std::string> digests;
  nlohmann::json inspected;
  try {
    inspected = co_await engine.get_json("/images/" + engine::encode_path_segment(image_id) + "/json");
  } catch (const engine::EngineError&) {
    // An image that cannot be inspected has nothing to compare: no digests.
    co_return digests;
  }
  // A missing or null list counts as no digests, and entries that are not strings are passed over.
  if (const auto it = inspected.find("RepoDigests"); it != inspected.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_string()) digests.push_back(entry.get<std::string>());
    }
  }
  co_return digests;
}

// Each image once, a few at a time; the answers by image id.
asio::awaitable<RepoDigestsByImage> inspect_images(engine::EngineClient engine, std::vector<std::string> image_ids) {
  RepoDigestsByImage digests;
  // Ten images go as 0-3, 4-7 and 8-9; a batch starts only when the one before it has been
  // answered in full.
  for (std::size_t at = 0; at < image_ids.size(); at += kInspectionsAtOnce) {
    const std::size_t end = std::min(image_ids.size(), at + kInspectionsAtOnce);
    std::vector<asio::awaitable<std::vector<std::string>>> batch;
    // Client and id are passed by value, so each coroutine has its own copies while it waits.
    for (std::size_t i = at; i < end; ++i) batch.push_back(repo_digests_or_none(engine, image_ids[i]));
    auto joined = async::join_all(std::move(batch));
    auto answers = co_await std::move(joined);
    // Relies on the answers coming in batch order: with `at` 4, image 5 takes answers[1].
    for (std::size_t i = at; i < end; ++i) digests.emplace(image_ids[i], std::move(answers[i - at].get()));
  }
  co_return digests;
}

// A RegistryError becomes part of the answer, so it can be kept in the memo like a digest.
// `failure` is filled for a rate limit too, but check_watch looks at rate_limited first.
asio::awaitable<RemoteDigestAnswer> ask_registry(const RegistryDigestSource& registry, ImageReference ref,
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
  // A copy, because `host` is const and the listing takes a client it may change.
  auto engine = host.engine;
  std::vector<ImageContainerRow> rows;
  try {
    rows = co_await list_containers_by_image(engine, watch.image_ref);
  } catch (const ImageUpgradeError& e) {
    co_return error_outcome(std::string("list containers: ") + e.what());
  }
  if (rows.empty()) co_return CheckOutcome{.status = ImageUpgradeStatus::Orphaned};

  // The labels came with the listing, so whether the registry is asked is
  // known now: its answer and the images' inspections are awaited together.
  std::vector<std::string> image_ids;
  // Containers often share an image: rows with images a, b, a give a, b, in order of first
  // appearance.
  std::set<std::string> seen;
  bool any_to_check = false;
  for (const auto& row : rows) {
    if (seen.insert(row.image_id).second) image_ids.push_back(row.image_id);
    any_to_check = any_to_check || !left_to_watchtower(row.labels);
  }
  // A map iterator stays valid while other entries are added, so it may be held across the waits
  // below, as long as nobody erases this entry.
  auto answer = memo.find(watch.image_ref);
  auto inspected = inspect_images(engine, std::move(image_ids));
  RepoDigestsByImage digests_by_image;
  if (any_to_check && answer == memo.end()) {
    using namespace asio::experimental::awaitable_operators;
    auto asked = ask_registry(registry, parse_image_reference(watch.image_ref, names), std::move(credential));
    // && waits for both and cancels one if the other throws. EngineError and RegistryError are
    // caught inside the two coroutines, so a registry that refuses does not cost the inspections.
    auto both = std::move(inspected) && std::move(asked);
    auto [digests, remote] = co_await std::move(both);
    digests_by_image = std::move(digests);
    // Failures and rate limits are stored as well: a later watch with the same reference gets the
    // same answer without a new request.
    answer = memo.emplace(watch.image_ref, std::move(remote)).first;
  } else {
    digests_by_image = co_await std::move(inspected);
  }

  std::vector<WatchedContainer> watched;
  for (auto& row : rows) {
    // image_id is not moved from the row, as it is the key here. The digests are copied because
    // another row may need the same entry.
    watched.push_back({std::move(row.id), std::move(row.name), std::move(row.labels), digests_by_image[row.image_id]});
  }
  auto [to_check, managed] = watchtower_excluded(std::move(watched));
  if (to_check.empty()) {
    co_return CheckOutcome{.status = ImageUpgradeStatus::WatchtowerManaged,
                           .excluded_by_watchtower = container_briefs(managed, std::nullopt)};
  }
  // `answer` cannot be end() here: to_check is not empty, so any_to_check was true by the same
  // label test, and the entry was either found or just added.
  const RemoteDigestAnswer& remote = answer->second;
  // Starts as Error and changes only if there is a digest. The containers are listed either way,
  // so a failed check still shows which ones it concerns.
  CheckOutcome outcome{.status = ImageUpgradeStatus::Error,
                       .affected_containers = container_briefs(to_check, remote.digest),
                       .excluded_by_watchtower = container_briefs(managed, remote.digest)};
  if (remote.digest) {
    outcome.status = compare_container_digests(to_check, remote.digest);
    outcome.remote_digest = remote.digest;
  } else if (remote.rate_limited) {
    outcome.error_message = "rate limited";
    // A registry that names no wait gives 900 seconds; one that names 120 gives 120.
    outcome.retry_after_seconds = remote.retry_after_seconds.value_or(kDefaultRetryAfterSeconds);
  } else {
    outcome.error_message = "registry: " + remote.failure;
  }
  co_return outcome;
}

}  // namespace tidewharf::core::image_upgrade
