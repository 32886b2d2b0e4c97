// Reads one container terminal's output through the daemon's WebSocket
// route: types a command that writes `bytes` bytes, counts the decoded
// output until the session's close frame, and prints the time taken.
// Usage: terminal_output_bench <port> <token> <container> <bytes>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "testing/websocket_client.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <port> <token> <container> <bytes>\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  const std::string token = argv[2];
  const std::string container = argv[3];
  const std::string bytes = argv[4];
  tidewharf::testing::WebSocketClient::Refusal refusal;
  // The clock starts before the connection opens, so the time covers the handshake and the shell's
  // start as well as the output. Larger byte counts make that share smaller.
  const auto start = std::chrono::steady_clock::now();
  auto client = tidewharf::testing::WebSocketClient::open(
      port, "/v1/container/terminal:session?containerId=" + container + "&shell=sh&cols=200&rows=50",
      {{"Authorization", "Bearer " + token}, {"X-Tidewharf-Host", "LOCALHOST"}}, &refusal);
  if (!client) {
    std::fprintf(stderr, "refused: %u %s\n", refusal.status, refusal.body.c_str());
    return 1;
  }
  // The shell sees '\0', which tr reads as the NUL byte, so the zeros arrive as printable x. The
  // exit ends the shell and with it the session, which is what stops the loop below.
  const std::string command = "head -c " + bytes + " /dev/zero | tr '\\0' x; exit\n";
  client->send_text(nlohmann::json{{"type", "input"}, {"data", tidewharf::platform::encode_base64(command)}}.dump());
  std::size_t received = 0;
  std::size_t messages = 0;
  while (true) {
    const auto message = client->read();
    // Any message that is not text ends the count, the close frame among them.
    if (message.kind != "text") break;
    const auto parsed = nlohmann::json::parse(message.data);
    if (parsed["type"] != "stdout" && parsed["type"] != "stderr") continue;
    // Whatever else the shell prints, such as a prompt, counts too, so the total can exceed the
    // bytes asked for. Data that does not decode adds 0 bytes but still counts as a message.
    received += tidewharf::platform::decode_base64(parsed["data"].get<std::string>()).value_or("").size();
    ++messages;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // MB here is 1,000,000 bytes: 100,000,000 bytes in 2 s print as 50.0 MB/s.
  std::printf("daemon terminal: %zu bytes in %zu messages, %.3f s, %.1f MB/s\n", received, messages, seconds,
              static_cast<double>(received) / seconds / 1e6);
  return 0;
}
