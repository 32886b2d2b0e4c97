#include "forward/forward_registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "testing/async.hpp"
#include "testing/raw_connection.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::forward {
namespace {

ipc::RemoteClientConfig saved_settings() {
  ipc::RemoteClientConfig config;
  config.username = "ops";
  config.address = "10.0.0.5";
  config.port = 22;
  config.auth = ipc::Authentication::password("secret");
  config.socket_path = "/var/run/docker.sock";
  config.runtime_preference = ipc::RuntimePreference::Auto;
  config.connection_id = "h1";
  return config;
}

// A running forward is only handed to a caller whose settings and pin are
// those it was started for; which saved host asks does not matter.
TEST(ForwardServes, OnlyTheSettingsAndPinItWasStartedFor) {
  const HostKey pin{"ssh-ed25519", "SHA256:AAA"};
  const ForwardClient client(SshForward(saved_settings(), pin, 30000), saved_settings());
  struct Case {
    const char* name;
    std::function<void(ipc::RemoteClientConfig&, std::optional<HostKey>&)> change;
    bool served;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](auto&, auto&) {}, true},
      {"another saved host of the same target", [](auto& c, auto&) { c.connection_id = "h2"; }, true},
      {"no saved host", [](auto& c, auto&) { c.connection_id.reset(); }, true},
      {"another pin", [](auto&, auto& p) { p = HostKey{"ssh-rsa", "SHA256:BBB"}; }, false},
      {"another fingerprint", [](auto&, auto& p) { p->fingerprint = "SHA256:AAB"; }, false},
      {"no pin", [](auto&, auto& p) { p.reset(); }, false},
      {"another password", [](auto& c, auto&) { c.auth = ipc::Authentication::password("other"); }, false},
      {"a key for the password", [](auto& c, auto&) { c.auth = ipc::Authentication::public_key("secret"); }, false},
      {"another socket path", [](auto& c, auto&) { c.socket_path = "/run/podman/podman.sock"; }, false},
      {"the path named explicitly", [](auto& c, auto&) { c.socket_path_explicit = true; }, false},
      {"another runtime", [](auto& c, auto&) { c.runtime_preference = ipc::RuntimePreference::Podman; }, false},
      {"another login", [](auto& c, auto&) { c.username = "root"; }, false},
      {"another address", [](auto& c, auto&) { c.address = "10.0.0.6"; }, false},
      {"another port", [](auto& c, auto&) { c.port = 2222; }, false},
  };
  for (const Case& c : cases) {
    ipc::RemoteClientConfig config = saved_settings();
    std::optional<HostKey> asked_pin = pin;
    c.change(config, asked_pin);
    EXPECT_EQ(forward_serves(client, config, asked_pin), c.served) << c.name;
  }
  EXPECT_TRUE(forward_made_for_host(client, "h1"));
  EXPECT_FALSE(forward_made_for_host(client, "h2"));
}


// Whether the engine behind a forward's URL answers its ping; a
// connection refused (a forward stopped) is no answer.
bool engine_pings(const std::string& url) {
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  try {
    testing::RawConnection ping(port);
    ping.send("GET /_ping HTTP/1.0\r\nHost: docker\r\n\r\n");
    return ping.read(std::chrono::seconds(10)).find("OK") != std::string::npos;
  } catch (const boost::system::system_error&) {
    return false;
  }
}

// Two callers of one target at once, as a daemon's first calls to a saved
// host come (a user's call beside the sampler's): the later one waits for
// the forward the earlier one starts and reuses it, instead of starting its
// own, whose registration would stop the first one's under its caller.
TEST(ReuseOrCreateForward, CallersOfOneTargetAtOnceShareTheForwardOneOfThemStarts) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = sshd.port;
  config.auth = ipc::Authentication::public_key(sshd.private_key("client_ed25519"));
  config.socket_path = sshd.remote_socket;
  config.socket_path_explicit = true;
  const auto [algorithm, fingerprint] = sshd.host_key("host_ed25519");
  const std::optional<HostKey> pin = HostKey{algorithm, fingerprint};
  ForwardHooks hooks;
  hooks.engine_answers = [](const std::string&, const std::string& url) -> boost::asio::awaitable<bool> {
    co_return engine_pings(url);
  };
  hooks.forget_engine_client = [](const std::string&) -> boost::asio::awaitable<void> { co_return; };
  hooks.mark_used = [](const std::string&) {};
  hooks.drop_engine_client = [](const std::string&) {};

  ForwardRegistry registry;
  const auto [first, second] = testing::run_async([&]() -> boost::asio::awaitable<std::tuple<ReadyForward, ReadyForward>> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto one = reuse_or_create_forward(registry, config, pin, hooks);
    auto other = reuse_or_create_forward(registry, config, pin, hooks);
    co_return co_await (std::move(one) && std::move(other));
  }());
  EXPECT_EQ(first.url, second.url);
  EXPECT_NE(first.reused, second.reused);
  EXPECT_TRUE(engine_pings(first.url)) << first.url;
  testing::run_async(wait_forwards_at_exit(registry.stop_all(), "forward"));
}

}  // namespace
}  // namespace tidewharf::forward
