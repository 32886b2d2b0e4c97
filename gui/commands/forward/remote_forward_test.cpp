// socket_forward and unforward for SSH hosts, through the command handler,
// against the fixture's sshd and the remote engine behind it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/async/blocking_test_support.hpp"
#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/lifecycle/maintenance.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/state/remote_client.hpp"
#include "platform/base64.hpp"
#include "testing/other_user.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/run_command.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::commands::forward_commands {
namespace {

using nlohmann::json;

bool port_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

class RemoteForward : public test_support::EngineCommandTest {
 protected:
  void SetUp() override {
    EngineCommandTest::SetUp();
    if (IsSkipped()) return;
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }
  // As the program's exit does: a forward a failed case left behind must
  // not outlive the runtime its thread reports to.
  void TearDown() override {
    if (!IsSkipped()) runtime_.run(state::stop_all_forward_clients(runtime_.ctx.state));
    EngineCommandTest::TearDown();
  }

  // A saved SSH host on the port, without a pin; its id.
  std::string save_host(const testing::TestSshd& sshd, std::uint16_t port) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    ipc::CreateHostParams params;
    params.label = "far " + std::to_string(port);
    params.icon = "server";
    params.address = "127.0.0.1";
    params.port = port;
    params.username = sshd.user;
    params.auth_type = ipc::HostAuthType::Password;
    params.credential = sshd.password();
    return core::host_crud::insert_host(db, nullptr, params).id;
  }

  json remote(const testing::TestSshd& sshd, std::uint16_t port, const std::string& host_id,
              const std::string& auth) {
    json client = gui::test_support::remote_forward_client(sshd, port, host_id, sshd.remote_socket);
    client["data"]["auth"] = {{"password", auth}};
    return client;
  }

  std::pair<testing::CommandAnswer, std::vector<json>> connect(const json& client) {
    const std::string handle = "channel:remote-" + std::to_string(++calls_);
    testing::CommandAnswer answer =
        runtime_.call("socket_forward", {{"client", client}, {"onEvent", handle}}, std::chrono::seconds(90));
    std::vector<json> events;
    for (const std::string& text : runtime_.channel(handle)->messages()) {
      events.push_back(json::parse(text));
      texts_.push_back(text);
    }
    texts_.push_back(answer.text);
    return {answer, events};
  }

  std::vector<std::string> statuses(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const json& e : events) out.push_back(e["success"] ? e["data"]["status"].get<std::string>() : "error");
    return out;
  }

  std::size_t forward_count() {
    return runtime_.run([](state::AppState s) -> boost::asio::awaitable<std::size_t> {
      auto guard = co_await s.forward_clients->mutex.lock();
      co_return s.forward_clients->value.size();
    }(runtime_.ctx.state));
  }

  std::uint16_t port_of(const state::DockerClient& client) {
    const std::string url = core::host_resolver::docker_client_endpoint(client);
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }

  testing::TempDir dir_{"tw-remote"};
  int calls_ = 0;
  std::vector<std::string> texts_;  // every event and answer, for the secret check
};

TEST_F(RemoteForward, PinnedHostForwardsIsReusedAndIsDroppedAgain) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const std::string host = save_host(sshd, server.port());
  const std::string auth = platform::encode_base64(sshd.password());
  const json client = remote(sshd, server.port(), host, auth);
  const auto pin = sshd.host_key("host_ed25519");
  EXPECT_EQ(pin, testing::ssh_keygen_fingerprint(sshd.dir / "host_ed25519.pub"));

  // Unpinned: refused before any credential leaves.
  auto [untrusted, untrusted_events] = connect(client);
  EXPECT_FALSE(untrusted.resolved);
  EXPECT_EQ(json::parse(untrusted.text),
            (json{{"type", "Other"}, {"message", "untrusted ssh host key: " + pin.first + " " + pin.second}}));
  EXPECT_TRUE(untrusted_events.empty());
  EXPECT_EQ(testing::occurrences(server.log_text(), "userauth-request"), 0u);
  EXPECT_EQ(testing::occurrences(server.log_text(), "Accepted"), 0u);

  const json preview = json::parse(runtime_.resolved_text("preview_ssh_host_key", {{"hostId", host}}));
  EXPECT_EQ(preview.dump(), json({{"hostId", host}, {"algorithm", pin.first}, {"fingerprint", pin.second}}).dump());
  EXPECT_EQ(runtime_.resolved_text("trust_ssh_host_key",
                                   {{"hostId", host}, {"algorithm", pin.first}, {"fingerprint", pin.second}}),
            "null");

  auto [first, events] = connect(client);
  EXPECT_EQ(first.text, "null");
  const std::vector<std::string> seen = statuses(events);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "init");
  EXPECT_EQ(seen.back(), "forwarding");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "error"), 0);
  const state::DockerClient current = runtime_.run(state::current_docker_client(runtime_.ctx.state));
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(state::docker_client_key(current), key);
  const std::uint16_t port = port_of(current);
  const json listed = json::parse(runtime_.resolved_text("list_container", {{"options", {{"all", true}}}}));
  EXPECT_NE(listed.dump().find("tidewharf-remote-marker"), std::string::npos) << listed.dump().substr(0, 300);
  const std::size_t logins = testing::occurrences(server.log_text(), "Accepted password");

  // Again: the running forward answers, no new session.
  auto [again, again_events] = connect(client);
  EXPECT_EQ(again.text, "null");
  EXPECT_EQ(statuses(again_events), std::vector<std::string>{"forwarding"});
  EXPECT_EQ(testing::occurrences(server.log_text(), "Accepted password"), logins);
  EXPECT_EQ(port_of(runtime_.run(state::current_docker_client(runtime_.ctx.state))), port);

  // Only this program's user reaches the forward's port: user nobody (the
  // same runuser invocation names its user first) has the connection
  // closed unanswered, where ours is answered.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/_ping";
  EXPECT_EQ(::tidewharf::testing::run_command("curl -s -m 5 " + url), "OK");
  const testing::OtherUserAttempt other = testing::reach_port_as_nobody(port);
  EXPECT_EQ(other.user, "nobody");
  EXPECT_EQ(other.status, 0);
  EXPECT_EQ(other.outcome, "closed");

  EXPECT_EQ(runtime_.resolved_text("unforward", {{"client", client}}), "null");
  EXPECT_TRUE(eventually([&] { return !port_accepts(port); }));
  EXPECT_EQ(forward_count(), 0u);
  EXPECT_FALSE(runtime_.ctx.state.docker_handles->contains(key));
  EXPECT_FALSE(runtime_.ctx.state.docker_handles->last_used(key));
  // Again: nothing to stop, still null.
  EXPECT_EQ(runtime_.resolved_text("unforward", {{"client", client}}), "null");

  // A new forward that is not current is stopped by the idle clean-up.
  auto [third, third_events] = connect(client);
  ASSERT_EQ(third.text, "null");
  const std::uint16_t idle_port = port_of(runtime_.run(state::current_docker_client(runtime_.ctx.state)));
  runtime_.use_engine(engine_->socket_path);
  const auto later = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  runtime_.run(lifecycle::idle_forward_client_pass(runtime_.ctx.state, [later] { return later; }));
  EXPECT_EQ(forward_count(), 0u);
  EXPECT_TRUE(eventually([&] { return !port_accepts(idle_port); }));

  // The exit's stop of every forward returns only once their threads ended.
  auto [fourth, fourth_events] = connect(client);
  ASSERT_EQ(fourth.text, "null");
  std::shared_ptr<forward::ForwardTask> task;
  for (const auto& [k, entry] : runtime_.ctx.state.forward_clients->value) {
    if (const auto* own = dynamic_cast<const state::SshForwardClient*>(entry.get())) task = own->inner()->forward.task();
  }
  ASSERT_TRUE(task);
  runtime_.run(state::stop_all_forward_clients(runtime_.ctx.state));
  EXPECT_EQ(forward_count(), 0u);
  EXPECT_TRUE(task->wait_ended(std::chrono::milliseconds(0)));

  for (const std::string& text : texts_) {
    EXPECT_EQ(text.find(sshd.password()), std::string::npos);
    EXPECT_EQ(text.find(auth), std::string::npos);
  }
}

// Pinning another key for a saved host stops its forward before the
// command answers (its thread over, its port closed, the target's entries
// cleared; a call in flight over it ends): the next connection checks the
// new pin and is refused, and the right key again connects again.
TEST_F(RemoteForward, PinningAnotherKeyStopsTheHostsForward) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const std::string host = save_host(sshd, server.port());
  const json client = remote(sshd, server.port(), host, platform::encode_base64(sshd.password()));
  const auto pin = sshd.host_key("host_ed25519");
  const auto rsa = sshd.host_key("host_rsa");
  const auto trust = [&](const std::pair<std::string, std::string>& key) {
    return runtime_.resolved_text("trust_ssh_host_key",
                                  {{"hostId", host}, {"algorithm", key.first}, {"fingerprint", key.second}});
  };
  ASSERT_EQ(trust(pin), "null");
  auto [first, first_events] = connect(client);
  ASSERT_EQ(first.text, "null");
  ASSERT_EQ(statuses(first_events).back(), "forwarding");
  const std::string key = sshd.user + "@127.0.0.1:" + std::to_string(server.port());
  const std::uint16_t port = port_of(runtime_.run(state::current_docker_client(runtime_.ctx.state)));
  ASSERT_FALSE(runtime_.resolved_text("list_container", {{"options", {{"all", true}}}}).empty());
  EXPECT_TRUE(runtime_.ctx.state.docker_handles->contains(key));
  std::shared_ptr<forward::ForwardTask> task;
  for (const auto& [k, entry] : runtime_.ctx.state.forward_clients->value) {
    if (const auto* own = dynamic_cast<const state::SshForwardClient*>(entry.get())) task = own->inner()->forward.task();
  }
  ASSERT_TRUE(task);
  // The key already pinned, again: the forward stays.
  EXPECT_EQ(trust(pin), "null");
  EXPECT_EQ(forward_count(), 1u);
  EXPECT_FALSE(task->wait_ended(std::chrono::milliseconds(0)));
  auto in_flight = std::async(std::launch::async, [port] {
    return ::tidewharf::testing::run_command("curl -s -m 60 http://127.0.0.1:" + std::to_string(port) + "/events");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(trust(rsa), "null");
  EXPECT_EQ(forward_count(), 0u);
  EXPECT_TRUE(task->wait_ended(std::chrono::milliseconds(0)));
  EXPECT_FALSE(port_accepts(port));
  EXPECT_FALSE(runtime_.ctx.state.docker_handles->contains(key));
  EXPECT_EQ(in_flight.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  auto [refused, refused_events] = connect(client);
  EXPECT_EQ(json::parse(refused.text),
            (json{{"type", "Other"},
                  {"message", "ssh host key mismatch: expected " + rsa.first + " " + rsa.second + ", got " + pin.first +
                                  " " + pin.second}}));
  EXPECT_TRUE(refused_events.empty());
  EXPECT_EQ(forward_count(), 0u);

  ASSERT_EQ(trust(pin), "null");
  auto [again, again_events] = connect(client);
  EXPECT_EQ(again.text, "null");
  EXPECT_EQ(statuses(again_events).back(), "forwarding");
  const json listed = json::parse(runtime_.resolved_text("list_container", {{"options", {{"all", true}}}}));
  EXPECT_NE(listed.dump().find("tidewharf-remote-marker"), std::string::npos) << listed.dump().substr(0, 300);
}

// Connecting to a saved SSH host reads its record and pin on the look-up
// pool: file work holding every thread of the file pool holds up neither
// the key's preview, its trust, nor the connect, and the forwarded engine
// answers.
TEST_F(RemoteForward, ConnectsWhileFileWorkHoldsTheFilePool) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  testing::PrivateSshd server(sshd, {"host_ed25519"});
  const std::string host = save_host(sshd, server.port());
  const json client = remote(sshd, server.port(), host, platform::encode_base64(sshd.password()));
  const auto pin = sshd.host_key("host_ed25519");

  core::async::test_support::HeldFilePool held;
  ASSERT_TRUE(held.holding(std::chrono::seconds(20)));
  const json preview = json::parse(runtime_.resolved_text("preview_ssh_host_key", {{"hostId", host}}));
  EXPECT_EQ(preview["fingerprint"], pin.second) << preview;
  ASSERT_EQ(runtime_.resolved_text("trust_ssh_host_key",
                                   {{"hostId", host}, {"algorithm", pin.first}, {"fingerprint", pin.second}}),
            "null");
  auto [answer, events] = connect(client);
  EXPECT_EQ(answer.text, "null");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(statuses(events).back(), "forwarding");
  const json listed = json::parse(runtime_.resolved_text("list_container", {{"options", {{"all", true}}}}));
  EXPECT_NE(listed.dump().find("tidewharf-remote-marker"), std::string::npos) << listed.dump().substr(0, 300);
}

TEST_F(RemoteForward, RefusalsOfKeysCredentialsAndChannels) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  const auto pin = sshd.host_key("host_ed25519");
  const auto rsa = sshd.host_key("host_rsa");
  const std::string auth = platform::encode_base64(sshd.password());

  // A host whose server now shows another key.
  testing::PrivateSshd rekeyed(sshd, {"host_rsa"});
  const std::string moved = save_host(sshd, rekeyed.port());
  runtime_.resolved_text("trust_ssh_host_key", {{"hostId", moved}, {"algorithm", pin.first}, {"fingerprint", pin.second}});
  auto [mismatch, mismatch_events] = connect(remote(sshd, rekeyed.port(), moved, auth));
  EXPECT_EQ(json::parse(mismatch.text),
            (json{{"type", "Other"},
                  {"message", "ssh host key mismatch: expected " + pin.first + " " + pin.second + ", got " + rsa.first +
                                  " " + rsa.second}}));
  EXPECT_TRUE(mismatch_events.empty());
  EXPECT_EQ(testing::occurrences(rekeyed.log_text(), "userauth-request"), 0u);

  // The credential must be canonical Base64 of UTF-8 text.
  auto [plain, plain_events] = connect(remote(sshd, rekeyed.port(), moved, "not base64!"));
  EXPECT_EQ(json::parse(plain.text)["type"], "DecodeError") << plain.text;
  auto [bytes, bytes_events] = connect(remote(sshd, rekeyed.port(), moved, platform::encode_base64("\xff")));
  EXPECT_EQ(json::parse(bytes.text)["type"], "FromUtf8Error") << bytes.text;
  EXPECT_TRUE(plain_events.empty() && bytes_events.empty());

  // A server that opens no stream-local channel: the forward fails after it
  // authenticated; the failure is an event and nothing stays registered.
  // The first setting wins in sshd's configuration; a Match block overrides.
  testing::PrivateSshd closed(sshd, {"host_ed25519"},
                              {"Match User " + sshd.user, "  AllowStreamLocalForwarding no"});
  const std::string host = save_host(sshd, closed.port());
  runtime_.resolved_text("trust_ssh_host_key", {{"hostId", host}, {"algorithm", pin.first}, {"fingerprint", pin.second}});
  const std::string before = state::docker_client_key(runtime_.run(state::current_docker_client(runtime_.ctx.state)));
  auto [refused, refused_events] = connect(remote(sshd, closed.port(), host, auth));
  EXPECT_EQ(refused.text, "null");
  ASSERT_FALSE(refused_events.empty());
  EXPECT_EQ(refused_events.back()["success"], false);
  EXPECT_EQ(refused_events.back()["error"]["type"], "ForwardError") << refused_events.back();
  EXPECT_EQ(forward_count(), 0u);
  EXPECT_EQ(state::docker_client_key(runtime_.run(state::current_docker_client(runtime_.ctx.state))), before);
  // A forward that does not forward within the bound is retired.
  testing::PrivateSshd slow(sshd, {"host_ed25519"});
  const std::string slow_host = save_host(sshd, slow.port());
  runtime_.resolved_text("trust_ssh_host_key",
                         {{"hostId", slow_host}, {"algorithm", pin.first}, {"fingerprint", pin.second}});
  state::ForwardSettings settings;
  settings.ready = std::chrono::milliseconds(50);
  runtime_.ctx.state.forward_settings = std::make_shared<const state::ForwardSettings>(settings);
  auto [expired, expired_events] = connect(remote(sshd, slow.port(), slow_host, auth));
  EXPECT_EQ(expired.text, "null");
  ASSERT_FALSE(expired_events.empty());
  EXPECT_EQ(expired_events.back(),
            (json{{"success", false},
                  {"error", {{"type", "ForwardError"}, {"message", "remote forward did not become ready within 0.05s"}}}}));
  EXPECT_EQ(forward_count(), 0u);

  for (const std::string& text : texts_) {
    EXPECT_EQ(text.find(sshd.password()), std::string::npos);
    EXPECT_EQ(text.find(auth), std::string::npos);
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::forward_commands
