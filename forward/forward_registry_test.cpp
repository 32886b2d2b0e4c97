#include "forward/forward_registry.hpp"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
}  // namespace tidewharf::forward
