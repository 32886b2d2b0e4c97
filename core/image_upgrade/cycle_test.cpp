/*
 * Runs image_upgrade_run_cycle against a fixture database and checks what it leaves behind:
 * history rows, the announced digest, notifications, and how often hosts, logins and the registry
 * were asked. A test adds watches, builds a context, drives the run to its end with run_async and
 * reads the rows back. All tests but the last use hosts and a check that only record their calls
 * and give scripted answers; the last one uses a test engine and an HTTPS registry. Test body,
 * scripted check and run share one cancel token, which must be replaced after a cancelled run
 * before the next can start.
 */
#include "core/image_upgrade/cycle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/image_upgrade/runner_test_support.hpp"
#include "testing/async.hpp"
#include "testing/release_feed.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

namespace asio = boost::asio;
using test_support::run_error_text;
using testing::run_async;

// Hosts that resolve at once, or fail to for the ids listed; counts each
// operation per host.
class CountingUpgradeHosts final : public ImageUpgradeHostEnv {
 public:
  explicit CountingUpgradeHosts(std::set<std::string> unreachable) : unreachable_(std::move(unreachable)) {}
  asio::awaitable<host_resolver::HostTarget> load_host_record_for_upgrade(std::string host_id) const override {
    // Counted before the throw, so a failed attempt shows in loads as well.
    ++loads[host_id];
    if (unreachable_.contains(host_id)) throw ImageUpgradeError::other("unreachable " + host_id);
    co_return host_resolver::TcpTarget{host_id, "label of " + host_id, "127.0.0.1:9"};
  }
  asio::awaitable<UpgradeEngine> engine_client_for_upgrade(host_resolver::HostTarget record) const override {
    // Keyed by the record's label and not by the host id: h1 is counted under "label of h1".
    ++connects[host_target_label(record)];
    // The socket path need not exist, because the scripted check never uses the client.
    co_return UpgradeEngine{engine::EngineClient(engine::EngineEndpoint::unix_socket("/nonexistent/engine.sock")),
                            std::make_shared<int>(0)};
  }
  asio::awaitable<HostObservation> observe_host_for_upgrade(std::string host_id) const override {
    ++observes[host_id];
    co_return std::make_shared<int>(0);
  }
  // Mutable because the interface's methods are const and still have to count.
  mutable std::map<std::string, int> loads, connects, observes;

 private:
  std::set<std::string> unreachable_;
};

// Every host id reaches the test engine.
class TestEngineHosts final : public ImageUpgradeHostEnv {
 public:
  explicit TestEngineHosts(std::string socket) : socket_(std::move(socket)) {}
  asio::awaitable<host_resolver::HostTarget> load_host_record_for_upgrade(std::string host_id) const override {
    co_return host_resolver::TcpTarget{host_id, host_id, "unused"};
  }
  // The record is ignored, so h1, h2 and h3 all lead to the same socket and see the same
  // containers.
  asio::awaitable<UpgradeEngine> engine_client_for_upgrade(host_resolver::HostTarget) const override {
    co_return UpgradeEngine{engine::EngineClient(engine::EngineEndpoint::unix_socket(socket_)), nullptr};
  }
  asio::awaitable<HostObservation> observe_host_for_upgrade(std::string) const override { co_return nullptr; }

 private:
  std::string socket_;
};

// The desktop's notifications, recorded.
class RecordingSystemNotifier final : public notifier::SystemNotifier {
 public:
  // Always reports success, so a test that wants a failed delivery has to add a channel that does
  // not exist.
  asio::awaitable<notifier::DeliveryOutcome> notify(std::string title, std::string body) override {
    shown.emplace_back(std::move(title), std::move(body));
    co_return notifier::Delivered{};
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

// Holds what outlives a single run: the host counters, the shown notifications and the lists of
// checks keep growing over several runs in one test unless the test clears them.
class UpgradeCycle : public test_support::RunnerDb {
 protected:
  // Each watch's outcome by its image reference; a reference in
  // `cancel_at` cancels the run while it is checked and never answers.
  ImageUpgradeRunContext context(std::map<std::string, CheckOutcome> outcomes, std::string cancel_at = {}) {
    // The token is copied here but shares its state with cancel_, which is how the check below can
    // cancel the run it belongs to. A context built before cancel_ is replaced stays tied to the
    // old token.
    ImageUpgradeRunContext c{.db = pool_, .hosts = hosts_, .cancel = cancel_};
    c.notifier = std::make_shared<notifier::NotificationDispatcher>(dir_.path(), system_);
    // The coroutine reaches its captures through this lambda object, so the object has to stay
    // alive in the context until every check has ended. It also writes to the fixture through
    // `this`, which holds because run_async returns before the test does.
    c.check = [this, outcomes = std::move(outcomes), cancel_at](
                  const ImageUpgradeWatch& watch, const CheckHost& host,
                  std::optional<ipc::RegistryCredentialParams> login,
                  RemoteDigestMemo&) -> asio::awaitable<CheckOutcome> {
      // Noted before anything can cancel or throw, so a check that never answers is still listed.
      checked.push_back(watch.image_ref + "@" + host.host_id);
      logins.push_back(watch.image_ref + " " + (login ? login->username : "none"));
      if (on_check) on_check(watch.image_ref);
      if (watch.image_ref == cancel_at) {
        cancel_.cancel();
        // Nobody else holds this token, so the wait cannot end by itself: the run has to give up
        // the check.
        const async::CancelToken never;
        co_await never.wait();
      }
      // at() throws for a reference without an outcome, so a test must list each image whose check
      // is expected to answer.
      co_return outcomes.at(watch.image_ref);
    };
    return c;
  }

  std::shared_ptr<CountingUpgradeHosts> hosts_ = std::make_shared<CountingUpgradeHosts>(std::set<std::string>{"gone"});
  std::shared_ptr<RecordingSystemNotifier> system_ = std::make_shared<RecordingSystemNotifier>();
  // A cancelled token stays cancelled; assigning a new one gives the next context a fresh start.
  async::CancelToken cancel_;
  std::vector<std::string> checked;
  // "<image> <user name>" of each check, "none" without a login.
  std::vector<std::string> logins;
  // Runs in each check, with its image reference.
  std::function<void(const std::string&)> on_check;
};

const CheckOutcome kCurrent{.status = ImageUpgradeStatus::UpToDate, .remote_digest = "sha256:a"};

// The last argument of add_watch sets the age order, so history rows 0 to 5 belong to a, b, c, d,
// e and f. Three of the six are checked, two fail with their host and one is held back.
TEST_F(UpgradeCycle, EachHostIsReachedOnceAndEveryRowCarriesTheRunsTime) {
  add_watch("h1", "a", 1);
  add_watch("gone", "b", 2);
  add_watch("gone", "c", 3);
  add_watch("h1", "d", 4);
  const auto held_back = add_watch("h1", "e", 5);
  const auto retry_passed = add_watch("h1", "f", 6);
  // The two dates lie so far from the present that the result does not depend on the clock: one
  // window is still open, the other long over.
  sql("UPDATE image_upgrade_watches SET retry_after_until = '2200-01-01T00:00:00+00:00' WHERE id = '" + held_back + "'");
  sql("UPDATE image_upgrade_watches SET retry_after_until = '2000-01-01T00:00:00+00:00' WHERE id = '" + retry_passed +
      "'");
  run_async(image_upgrade_run_cycle(context({{"a", kCurrent}, {"d", kCurrent}, {"f", kCurrent}})));

  EXPECT_EQ(checked, (std::vector<std::string>{"a@h1", "d@h1", "f@h1"}));
  // "gone" has two watches but one load: the failure is remembered for the rest of the run, not
  // tried again.
  EXPECT_EQ(hosts_->loads, (std::map<std::string, int>{{"gone", 1}, {"h1", 1}}));
  EXPECT_EQ(hosts_->connects, (std::map<std::string, int>{{"label of h1", 1}}));
  // h1 has three checks, a, d and f. The first goes with the connection, the other two each
  // observe the host anew, which makes 2.
  EXPECT_EQ(hosts_->observes, (std::map<std::string, int>{{"h1", 2}})) << "held again for each later check";
  const auto rows = history();
  ASSERT_EQ(rows.size(), 6u);
  // The run takes its time once, so failed, skipped and checked rows can all be matched by the
  // same checked_at.
  for (const auto& row : rows) EXPECT_EQ(row.checked_at, rows[0].checked_at);
  EXPECT_EQ(rows[1].error_message, "host: unreachable gone");
  EXPECT_EQ(rows[2].error_message, "host: unreachable gone");
  EXPECT_EQ(rows[4].error_message, "skipped: retry_after window active");
  EXPECT_EQ(rows[5].status, "up_to_date");
  EXPECT_TRUE(system_->shown.empty());
}

// A due watch's login is looked up in the job that records the watch before
// it: each check must still get its own image's login, and a failed lookup
// must still be the outcome of the watch it was made for.
TEST_F(UpgradeCycle, EachCheckTakesTheLoginOfItsOwnImage) {
  // The registry is matched by host and port: "reg.one:5000/a" finds it, "other.example/c" finds
  // none and is checked without a login.
  sql("INSERT INTO registries (id, name, type, url) VALUES ('one', 'one', 'custom', 'https://reg.one:5000')");
  sql("INSERT INTO registry_credentials (id, registry_id, username, credential) "
      "VALUES ('one', 'one', 'user-one', 'c2VjcmV0')");
  add_watch("h1", "reg.one:5000/a", 1);
  add_watch("h1", "reg.one:5000/b", 2);
  add_watch("h1", "other.example/c", 3);
  const auto held_back = add_watch("h1", "reg.one:5000/d", 4);
  add_watch("h1", "reg.one:5000/e", 5);
  sql("UPDATE image_upgrade_watches SET retry_after_until = '2200-01-01T00:00:00+00:00' WHERE id = '" + held_back + "'");
  // From the first check on, a lookup that finds the registry fails.
  on_check = [this](const std::string& image) {
    // The login for a is already in hand when its check runs. The next lookup, for b, happens
    // while a is being recorded and meets the renamed table. The lookup for c finds no registry
    // and so never needs that table.
    if (image == "reg.one:5000/a") sql("ALTER TABLE registry_credentials RENAME TO registry_credentials_gone");
  };
  // Only a and c have outcomes, because b and e must fail on their login before any check is made.
  run_async(image_upgrade_run_cycle(context({{"reg.one:5000/a", kCurrent}, {"other.example/c", kCurrent}})));

  EXPECT_EQ(logins, (std::vector<std::string>{"reg.one:5000/a user-one", "other.example/c none"}));
  const auto rows = history();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].status, "up_to_date");
  EXPECT_EQ(rows[2].status, "up_to_date");
  EXPECT_EQ(rows[3].error_message, "skipped: retry_after window active");
  // Rows 1 and 4 are b and e. Between c and e lies the held back d, so the lookup made while c is
  // recorded has to be for e, the next due watch, and not simply for the next one in the list.
  for (const std::size_t failed : {1u, 4u}) {
    ASSERT_TRUE(rows[failed].error_message);
    EXPECT_TRUE(rows[failed].error_message->starts_with("credentials: ")) << *rows[failed].error_message;
    EXPECT_NE(rows[failed].error_message->find("registry credentials: "), std::string::npos)
        << *rows[failed].error_message;
  }
}

TEST_F(UpgradeCycle, CancellationKeepsWhatWasRecorded) {
  const CheckOutcome newer{.status = ImageUpgradeStatus::UpgradeAvailable, .remote_digest = "sha256:b"};
  add_watch("h1", "a", 1);
  add_watch("h1", "b", 2);
  add_watch("h1", "c", 3);
  // The first check never answers: nothing recorded, the run is cancelled.
  EXPECT_EQ(run_error_text([&] { run_async(image_upgrade_run_cycle(context({}, "a"))); }), "cancelled");
  EXPECT_TRUE(history().empty());

  // The third: the first two stand, nothing is announced.
  cancel_ = {};
  checked.clear();
  // Recorded results turn the cancellation into a normal end: a and b are in the history, so the
  // run returns without an error, whereas the first run had nothing to keep and threw.
  EXPECT_EQ(run_error_text([&] { run_async(image_upgrade_run_cycle(context({{"a", newer}, {"b", newer}}, "c"))); }),
            "no error");
  // The check of c was started and counts here, but it never answered and so has no history row.
  EXPECT_EQ(checked.size(), 3u);
  EXPECT_EQ(history().size(), 2u);
  EXPECT_TRUE(system_->shown.empty());

  cancel_ = {};
  // Cancelled before the run begins, so not even the list of watches may be read.
  cancel_.cancel();
  EXPECT_EQ(run_error_text([&] { run_async(image_upgrade_run_cycle(context({}))); }), "cancelled");
  EXPECT_EQ(history().size(), 2u) << "a run cancelled before it starts reads nothing";
}

TEST_F(UpgradeCycle, APartialDeliveryCountsAsDeliveredAndTheDigestIsAnnouncedOnce) {
  const auto a = add_watch("h1", "a", 1);
  // One of the two channels does not exist, so the delivery succeeds on the desktop and fails on
  // the other.
  sql(R"(UPDATE image_upgrade_settings SET value_json = '["system-default","no-such-channel"]')");
  const CheckOutcome newer{.status = ImageUpgradeStatus::UpgradeAvailable,
                           .remote_digest = "sha256:0123456789",
                           .affected_containers = {{"1", "web", "a@sha256:old"}}};
  run_async(image_upgrade_run_cycle(context({{"a", newer}})));
  ASSERT_EQ(system_->shown.size(), 1u);
  EXPECT_EQ(system_->shown[0].first, "1 image update available on label of h1");
  // The digest is cut to its first six characters after "sha256:", so 0123456789 is shown as
  // 012345. The name in brackets is that of the affected container.
  EXPECT_EQ(system_->shown[0].second, "- a -> 012345 (1 container: web)\n\nOpen Tidewharf: tidewharf://");
  EXPECT_EQ(history()[0].notified, 1);
  // This cursor is what silences the next run: a digest equal to it has been announced already.
  EXPECT_EQ(watch_column(a, "last_notified_digest"), "sha256:0123456789");

  // The second run finds the same digest, so it adds a history row but no notification, and that
  // row stays unmarked.
  run_async(image_upgrade_run_cycle(context({{"a", newer}})));
  EXPECT_EQ(system_->shown.size(), 1u) << "the same digest is not announced again";
  EXPECT_EQ(history().size(), 2u);
  EXPECT_EQ(history()[1].notified, 0);
}

// Watches of two references on three hosts, checked for real against an
// HTTPS registry stand-in: one manifest request per reference, all of the
// run's requests over one connection.
TEST_F(UpgradeCycle, EachReferenceIsAskedOnceOverOneRegistryConnection) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  testing::ReleaseFeed registry;
  struct Made {
    const testing::TestEngine& engine;
    std::vector<std::string> containers, images;
    // Runs on every way out, also when an ASSERT returns early. Containers go first, since the
    // engine refuses to remove an image that a container still uses.
    ~Made() {
      for (const auto& id : containers) testing::engine_request(engine, "DELETE", "/containers/" + id + "?force=true");
      for (const auto& ref : images) testing::engine_request(engine, "DELETE", "/images/" + ref);
    }
  } made{engine, {}, {}};
  // The process id keeps the names of test processes running side by side on one engine apart.
  const std::string repo_base = registry.web_host() + "/tw-cycle-" + std::to_string(::getpid()) + "/img-";
  int created = 0;
  for (const std::string name : {"a", "b"}) {
    const std::string ref = repo_base + name + ":1";
    // An image of the test's own, made by a commit: a tag of the shared
    // test image would carry the repository digests other tests' pushes
    // gave it.
    const auto base = testing::engine_request(engine, "POST", "/containers/create",
                                              nlohmann::json{{"Image", testing::kTestImage}}.dump());
    made.containers.push_back(nlohmann::json::parse(base.body).at("Id").get<std::string>());
    const auto committed = testing::engine_request(
        engine, "POST", "/commit?container=" + made.containers.back() + "&repo=" + repo_base + name + "&tag=1");
    ASSERT_EQ(committed.status, 201) << committed.body;
    made.images.push_back(ref);
    // A second container, made from the new tag, gives the check something on the host that uses
    // the watched reference.
    const auto container = testing::engine_request(engine, "POST", "/containers/create",
                                                   nlohmann::json{{"Image", ref}}.dump());
    made.containers.push_back(nlohmann::json::parse(container.body).at("Id").get<std::string>());
    // The path needs the repository alone: from "host:5000/tw-cycle-7/img-a:1" it takes what lies
    // between the first slash and the last colon, "tw-cycle-7/img-a". The last colon matters
    // because a port brings a colon of its own.
    registry.route("/v2/" + ref.substr(ref.find('/') + 1, ref.rfind(':') - ref.find('/') - 1) + "/manifests/1",
                   {.extra_head = "Docker-Content-Digest: sha256:" + name + "\r\n"});
    // created runs from 0 to 5 across both images, so the three watches of a are older than those
    // of b. The index test at the end relies on this order.
    for (const std::string host : {"h1", "h2", "h3"}) add_watch(host, ref, created++);
  }
  RegistryClientSettings settings;
  // The client accepts the registry's certificate only through this authority file.
  settings.http.ca_file = registry.ca_file().string();
  // No check is set here, so the run uses its own, with the registry client given below.
  ImageUpgradeRunContext c{.db = pool_,
                           .hosts = std::make_shared<TestEngineHosts>(engine.socket_path),
                           .registry = std::make_shared<HttpRegistryDigestSource>(settings),
                           .cancel = cancel_};
  c.notifier = std::make_shared<notifier::NotificationDispatcher>(dir_.path(), system_);
  run_async(image_upgrade_run_cycle(std::move(c)));

  // Six watches share two references, so four of the answers must come from what the run
  // remembers.
  EXPECT_EQ(registry.requests().size(), 2u);
  EXPECT_EQ(registry.connections(), 1u);
  const auto rows = history();
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].remote_digest, i < 3 ? "sha256:a" : "sha256:b") << i;
    // The tagged test image has no repository digests to compare with.
    EXPECT_EQ(rows[i].status, "unknown") << i;
  }
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
