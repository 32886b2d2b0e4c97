#pragma once

// A blocking WebSocket client over loopback TCP, for the tests of the
// servers' WebSocket routes. Beast stays in websocket_client.cpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tidewharf::testing {

class WebSocketClient {
 public:
  // What the server sent: "text" or "binary" with the payload, "close" for
  // its close frame, "end" when the connection broke without one.
  struct Message {
    std::string kind;
    std::string data;
  };
  // The answer to an upgrade the server refused.
  struct Refusal {
    unsigned status = 0;
    std::string body;
  };

  // Sends the upgrade request for `target` with the headers; nullptr and the
  // refusal when the server answered anything but 101.
  static std::unique_ptr<WebSocketClient> open(std::uint16_t port, const std::string& target,
                                               const std::vector<std::pair<std::string, std::string>>& headers,
                                               Refusal* refusal = nullptr);
  ~WebSocketClient();

  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  // Our own close frame; the server's answer is read by read().
  void close();
  // The next message (pings are answered on the way).
  Message read();
  // Messages until the server's close frame or the end of the connection,
  // that one included.
  std::vector<Message> read_to_end();

 private:
  struct Impl;
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::testing
