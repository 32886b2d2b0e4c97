#pragma once

// One accepted WebSocket as the programs on top of it see it: frames to
// receive, text, ping and close frames to send. The Beast socket the local
// servers accept (server_socket.hpp) is one; tests script others.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace tidewharf::core::websocket {

struct Frame {
  // End: the client closed the connection without a close frame, or the
  // server is stopping. Error: receiving failed (`data` says why).
  enum class Kind { Text, Binary, Ping, Pong, Close, End, Error };
  Kind kind = Kind::End;
  std::string data;
};

class FrameSocket {
 public:
  virtual ~FrameSocket() = default;
  // The next frame; after End, Close or Error only End follows. Pings are
  // answered by the socket itself and still reported.
  virtual boost::asio::awaitable<Frame> receive() = 0;
  // Each sends one frame and flushes it; one send at a time.
  virtual boost::asio::awaitable<boost::system::error_code> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<boost::system::error_code> send_ping() = 0;
  // A close frame without status code or reason.
  virtual boost::asio::awaitable<boost::system::error_code> send_close() = 0;
  // The server is stopping: receiving ends (End) as if the client had gone,
  // while sending still works, so the program can say goodbye. Called on the
  // socket's executor.
  virtual void stop() = 0;
};

}  // namespace tidewharf::core::websocket
