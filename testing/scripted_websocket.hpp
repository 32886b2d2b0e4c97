#pragma once

// The WebSocket side of the scripted daemon: takes over an accepted
// connection whose upgrade request was read, answers the upgrade, plays a
// script of messages, and records what the client sent.

#include <functional>
#include <string>
#include <vector>

namespace tidewharf::testing {

struct WebSocketStep {
  enum class Kind {
    Text,       // a text message with `data`
    Binary,     // a binary message with `data`
    Ping,       // a ping with `data` as its payload
    Close,      // our Close frame (no code, no reason), then the client's answer
    Drop,       // the connection ends without a Close frame
    AwaitText,  // read until a text message holding `data` has come
  };
  Kind kind = Kind::Text;
  std::string data;
};

// What the client sent, in order: "text:<payload>", "binary:<payload>",
// "pong:<payload>", "close" (its Close frame) or "end" (the connection
// ended without one). After the steps the connection is read until the
// client closes it. Each record is also given to `on_record` as it comes.
std::vector<std::string> play_websocket(int fd, const std::string& request_head,
                                        const std::vector<WebSocketStep>& steps,
                                        const std::function<void(const std::string&)>& on_record);

}  // namespace tidewharf::testing
