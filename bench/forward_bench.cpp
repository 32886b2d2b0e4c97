// Starts one forward to a remote engine socket and keeps it until standard
// input closes; prints the local port once it forwards. bench/ssh_forward.sh
// measures through it beside `ssh -N -L` to the same socket.
// Usage: forward_bench USER ADDRESS PORT KEY_FILE ALGORITHM FINGERPRINT SOCKET
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "forward/forward.hpp"

int main(int argc, char** argv) {
  using namespace tidewharf;
  if (argc != 8) {
    std::cerr << "usage: forward_bench USER ADDRESS PORT KEY_FILE ALGORITHM FINGERPRINT SOCKET\n";
    return 2;
  }
  std::ifstream key_file(argv[4]);
  std::stringstream key;
  key << key_file.rdbuf();
  ipc::RemoteClientConfig config;
  config.username = argv[1];
  config.address = argv[2];
  config.port = static_cast<std::uint16_t>(std::stoi(argv[3]));
  config.auth = ipc::Authentication::public_key(key.str());
  config.socket_path = argv[7];
  config.socket_path_explicit = true;
  forward::SshForward handle = forward::create_forward(config, forward::HostKey{argv[5], argv[6]});
  auto receiver = forward::start_forward(handle);
  while (auto message = receiver.receive()) {
    if (const auto* error = std::get_if<forward::SshForwardError>(&*message)) {
      std::cerr << "forward failed: " << error->what() << "\n";
      return 1;
    }
    if (std::get<forward::SshForwardStatus>(*message) == forward::SshForwardStatus::Forwarding) break;
  }
  std::cout << handle.local_port() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  forward::stop_forward(handle);
  while (receiver.receive()) {
  }
  return 0;
}
