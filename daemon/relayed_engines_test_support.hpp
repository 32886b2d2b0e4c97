#pragma once

// For the daemon's tests of engines that hang: the test engine behind three
// relays the test can stall, one per connection kind. LOCALHOST's settings
// (written into the data folder) name a relay on a Unix socket, a saved TCP
// host a relay on a loopback port, and a saved SSH host (the private sshd)
// a relay on the SSH side that stands for its remote engine socket.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/local_settings_test_support.hpp"
#include "testing/loopback_relay.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::daemon::test_support {

class RelayedEngines {
 public:
  // One connection kind: its relay, the X-Tidewharf-Host value and an image
  // its engine has.
  struct Kind {
    const char* what;
    ::tidewharf::testing::LoopbackRelay* relay;
    std::string host;
    std::string image;
  };
  // Makes a saved host from the parameters of host_create; its id.
  using AddHost = std::function<std::string(const nlohmann::json& params)>;

  // The relays, under `dir` (kept short: Unix socket paths are short; made
  // open to every user, the SSH user among them), and LOCALHOST's settings
  // in the data folder `data_dir`.
  RelayedEngines(const ::tidewharf::testing::TestEngine& engine, const ::tidewharf::testing::TestSshd& sshd,
                 const std::filesystem::path& dir, const std::filesystem::path& data_dir)
      : sshd_(sshd),
        local_(engine.socket_path, ::tidewharf::testing::LoopbackRelay::UnixListen{(dir / "local.sock").string()}),
        tcp_(engine.socket_path),
        // The SSH user reaches the relay's socket through its folder.
        remote_socket_(prepare_ssh_folder(dir) / "engine.sock"),
        ssh_(sshd.remote_socket, ::tidewharf::testing::LoopbackRelay::UnixListen{remote_socket_.string()}) {
    ::chmod(remote_socket_.c_str(), 0777);
    write_local_engine_settings(data_dir, (dir / "local.sock").string());
  }

  // Saves the TCP and SSH hosts through `add_host`; the three kinds.
  std::vector<Kind> kinds(const AddHost& add_host) {
    const std::string tcp_host = add_host({{"label", "relay"}, {"icon", "i"}, {"connectionType", "tcp"},
                                           {"address", "127.0.0.1"}, {"port", tcp_.port()}});
    const auto pin = sshd_.host_key("host_ed25519");
    const std::string ssh_host = add_host({{"label", "far"},
                                           {"icon", "server"},
                                           {"connectionType", "ssh"},
                                           {"address", "127.0.0.1"},
                                           {"port", sshd_.port},
                                           {"username", sshd_.user},
                                           {"authType", "password"},
                                           {"credential", sshd_.password()},
                                           {"socketPath", remote_socket_.string()},
                                           {"hostKeyAlgorithm", pin.first},
                                           {"hostKeyFingerprint", pin.second}});
    return {{"local", &local_, "LOCALHOST", ::tidewharf::testing::kTestImage},
            {"tcp", &tcp_, tcp_host, ::tidewharf::testing::kTestImage},
            {"ssh", &ssh_, ssh_host, "tidewharf-remote:latest"}};
  }

 private:
  static std::filesystem::path prepare_ssh_folder(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "ssh");
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::filesystem::permissions(dir / "ssh", std::filesystem::perms::all);
    return dir / "ssh";
  }

  const ::tidewharf::testing::TestSshd& sshd_;
  ::tidewharf::testing::LoopbackRelay local_;
  ::tidewharf::testing::LoopbackRelay tcp_;
  std::filesystem::path remote_socket_;
  ::tidewharf::testing::LoopbackRelay ssh_;
};

// The raw request of an image export of `image` on `host` to `target`.
inline std::string export_image_request(const std::string& token, const std::string& host, const std::string& image,
                                        const std::filesystem::path& target) {
  const std::string body =
      nlohmann::json{{"params", {{"image", image}, {"savePath", target.string()}}}, {"confirm", false}}.dump();
  return "POST /v1/call/export_image HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nX-Tidewharf-Host: " + host +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The hidden partial files an export to `target` writes beside it.
inline std::size_t partial_files_beside(const std::filesystem::path& target) {
  std::size_t count = 0;
  const std::string prefix = "." + target.filename().string() + ".";
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".part")) ++count;
  }
  return count;
}

}  // namespace tidewharf::daemon::test_support
