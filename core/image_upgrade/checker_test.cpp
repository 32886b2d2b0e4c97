/*
 * Runs check_watch against a real test engine while a scripted source stands in for the registry.
 * The first test takes one image through a growing set of containers, so that the same watch
 * passes from orphaned to managed to unknown, and then through registry failures. The call counter
 * shows when the registry was asked at all. The second test uses a socket path that does not exist
 * and needs no engine.
 */
#include "core/image_upgrade/checker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "core/image_upgrade/classify.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

using testing::run_async;

// The registry's side of a check, answered from a script; counts its calls.
class ScriptedDigestSource : public RegistryDigestSource {
 public:
  explicit ScriptedDigestSource(std::function<std::string()> answer) : answer_(std::move(answer)) {}
  boost::asio::awaitable<std::string> manifest_digest(std::string, std::string, std::string,
                                                      std::optional<ipc::RegistryCredentialParams>) const override {
    ++calls;
    // A script that throws does so inside the coroutine, so the error reaches ask_registry at its
    // co_await, as a real one would.
    co_return answer_();
  }
  // Mutable because the overridden method is const.
  mutable std::atomic<int> calls{0};

 private:
  std::function<std::string()> answer_;
};

// An image of this test's own (committed from the test image, so no other
// test's pushes give it repository digests) and containers of it, created
// only; all removed at the end.
class CheckerContainers {
 public:
  // The container committed from is created from the test image, not from image_, so it does not
  // match the watch: the first check below still finds no container.
  explicit CheckerContainers(const testing::TestEngine& engine)
      : engine_(engine), image_("tw-checker-" + std::to_string(::getpid()) + ":1") {
    const auto base = create(testing::kTestImage, "{}");
    testing::engine_request(engine_, "POST",
                            "/commit?container=" + base + "&repo=tw-checker-" + std::to_string(::getpid()) + "&tag=1");
  }
  // Containers go before the image they were created from. The base container is in ids_ too, as
  // create() records every id.
  ~CheckerContainers() {
    for (const auto& id : ids_) testing::engine_request(engine_, "DELETE", "/containers/" + id + "?force=true");
    testing::engine_request(engine_, "DELETE", "/images/" + image_ + "?force=true");
  }
  const std::string& image() const { return image_; }
  void add(const std::string& labels_json) { create(image_, labels_json); }

 private:
  // The labels are pasted in as JSON text, giving a body like
  // {"Image":"tw-checker-7:1","Labels":{}}. If the answer has no "Id", at() throws.
  std::string create(const std::string& image, const std::string& labels_json) {
    const auto created = nlohmann::json::parse(
        testing::engine_request(engine_, "POST", "/containers/create",
                                R"({"Image":")" + image + R"(","Labels":)" + labels_json + "}")
            .body);
    ids_.push_back(created.at("Id").get<std::string>());
    return ids_.back();
  }
  const testing::TestEngine& engine_;
  std::string image_;
  std::vector<std::string> ids_;
};

ImageUpgradeWatch checker_watch(std::string host_id, std::string image_ref) {
  ImageUpgradeWatch w;
  w.id = "w";
  w.host_id = std::move(host_id);
  w.image_ref = std::move(image_ref);
  return w;
}

// The order of the steps matters: containers are added between checks and never taken away, and
// the memo is shared up to the failure cases.
TEST(UpgradeChecker, OutcomesOnTheTestEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const CheckHost host{"h", engine::EngineClient(engine::EngineEndpoint::unix_socket(engine.socket_path))};
  const ScriptedDigestSource digest([] { return std::string("sha256:remote"); });
  RemoteDigestMemo memo;

  CheckerContainers containers(engine);
  const auto watch = checker_watch("h", containers.image());
  const auto orphaned = run_async(check_watch(watch, host, digest, std::nullopt, memo));
  EXPECT_EQ(orphaned.status, ImageUpgradeStatus::Orphaned);
  const auto mismatch = run_async(check_watch(checker_watch("other", containers.image()), host, digest, std::nullopt, memo));
  EXPECT_EQ(mismatch.error_message, "host mismatch: expected other, got h");

  // The value is exactly "true", so the container is left to Watchtower.
  const std::string managed_label = R"({")" + std::string(kWatchtowerEnableLabel) + R"(":"true"})";
  containers.add(managed_label);
  const auto managed = run_async(check_watch(watch, host, digest, std::nullopt, memo));
  EXPECT_EQ(managed.status, ImageUpgradeStatus::WatchtowerManaged);
  EXPECT_EQ(managed.excluded_by_watchtower.size(), 1u);
  EXPECT_TRUE(managed.affected_containers.empty());
  EXPECT_FALSE(managed.retry_after_seconds);
  // None of the three checks so far had a container to compare, so the registry was not asked.
  EXPECT_EQ(digest.calls, 0);

  // "True" differs from "true" in case, so this container is checked like any other, while the
  // first stays excluded.
  containers.add(R"({")" + std::string(kWatchtowerEnableLabel) + R"(":"True"})");
  const auto unknown = run_async(check_watch(watch, host, digest, std::nullopt, memo));
  // A committed image has no repository digests: nothing to compare.
  EXPECT_EQ(unknown.status, ImageUpgradeStatus::Unknown);
  EXPECT_EQ(unknown.remote_digest, "sha256:remote");
  EXPECT_EQ(unknown.affected_containers.size(), 1u);
  EXPECT_EQ(unknown.excluded_by_watchtower.size(), 1u);
  EXPECT_FALSE(unknown.affected_containers[0].local_digest);
  // The memo now holds the reference, so this second check must not raise the count.
  run_async(check_watch(watch, host, digest, std::nullopt, memo));
  EXPECT_EQ(digest.calls, 1) << "one registry request per reference and memo";

  // What the registry throws, and the message and wait the outcome must then carry. A rate limit
  // without a wait gets the default of 900.
  struct Case {
    std::function<std::string()> answer;
    std::string message;
    std::optional<std::uint64_t> retry_after;
  } failures[] = {
      {[]() -> std::string { throw RegistryError::rate_limited(120); }, "rate limited", 120},
      {[]() -> std::string { throw RegistryError::rate_limited(std::nullopt); }, "rate limited", 900},
      {[]() -> std::string { throw RegistryError::message("Missing Docker-Content-Digest header"); },
       "registry: Missing Docker-Content-Digest header", std::nullopt},
  };
  for (const auto& c : failures) {
    // The shared memo already holds a digest for this reference; with it the failing source would
    // never be asked.
    RemoteDigestMemo fresh;
    const ScriptedDigestSource failing(c.answer);
    const auto outcome = run_async(check_watch(watch, host, failing, std::nullopt, fresh));
    EXPECT_EQ(outcome.status, ImageUpgradeStatus::Error);
    EXPECT_EQ(outcome.error_message, c.message);
    EXPECT_EQ(outcome.retry_after_seconds, c.retry_after);
    EXPECT_FALSE(outcome.remote_digest);
    EXPECT_FALSE(outcome.affected_containers.empty());
  }
}

// The expected text gathers a prefix at each level: "list_containers_by_image: " from the listing,
// "docker: " from the error's kind and "list containers: " from check_watch. The listing fails
// first, so the registry is not asked.
TEST(UpgradeChecker, AnUnreachableEngineIsAnErrorOutcome) {
  const CheckHost host{"h", engine::EngineClient(engine::EngineEndpoint::unix_socket("/nonexistent/engine.sock"))};
  const ScriptedDigestSource digest([] { return std::string("sha256:x"); });
  RemoteDigestMemo memo;
  const auto outcome = run_async(check_watch(checker_watch("h", "app"), host, digest, std::nullopt, memo));
  EXPECT_EQ(outcome.status, ImageUpgradeStatus::Error);
  ASSERT_TRUE(outcome.error_message);
  EXPECT_TRUE(outcome.error_message->starts_with("list containers: docker: list_containers_by_image: "))
      << *outcome.error_message;
  EXPECT_EQ(digest.calls, 0);
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
