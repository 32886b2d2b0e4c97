/*
 * Plays one session synchronously on the caller's thread. The upgrade request, already read from
 * the socket, is parsed again from its text so that the stream can answer it; then the steps run
 * in order, and unless one of them ends the session, reading goes on until the connection is over.
 * The local record function passes an entry to on_record before adding it to the returned list.
 */
#include "testing/scripted_websocket.hpp"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket.hpp>

namespace tidewharf::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;

namespace {

using Record = std::function<void(std::string)>;

// Reads one message and records it; false once the connection is over.
bool record_next(ws::stream<asio::ip::tcp::socket>& stream, const Record& record) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  stream.read(buffer, ec);
  // This error means the client's Close frame arrived; other errors are recorded as "end".
  if (ec == ws::error::closed) {
    record("close");
    return false;
  }
  if (ec) {
    record("end");
    return false;
  }
  record((stream.got_text() ? "text:" : "binary:") + beast::buffers_to_string(buffer.data()));
  return true;
}

}  // namespace

std::vector<std::string> play_websocket(int fd, const std::string& request_head,
                                        const std::vector<WebSocketStep>& steps,
                                        const std::function<void(const std::string&)>& on_record) {
  std::vector<std::string> received;
  const Record record = [&](std::string entry) {
    on_record(entry);
    received.push_back(std::move(entry));
  };

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  beast::error_code ec;
  // The stream owns and closes a duplicate, so fd stays open for the caller to close.
  socket.assign(asio::ip::tcp::v4(), ::dup(fd), ec);
  if (ec) return {"end"};
  ws::stream<asio::ip::tcp::socket> stream(std::move(socket));
  beast::http::request_parser<beast::http::empty_body> parser;
  parser.eager(true);
  const std::string head = request_head + "\r\n\r\n";
  parser.put(asio::buffer(head), ec);
  if (ec) return {"end"};
  stream.accept(parser.get(), ec);
  if (ec) return {"end"};
  // Beast calls this from within reads, so the pong for a Ping step shows up once an AwaitText
  // step or the final loop reads.
  stream.control_callback([&record](ws::frame_type kind, beast::string_view payload) {
    if (kind == ws::frame_type::pong) record("pong:" + std::string(payload));
  });

  for (const WebSocketStep& step : steps) {
    switch (step.kind) {
      case WebSocketStep::Kind::Text:
      case WebSocketStep::Kind::Binary:
        stream.text(step.kind == WebSocketStep::Kind::Text);
        stream.write(asio::buffer(step.data), ec);
        break;
      case WebSocketStep::Kind::Ping: stream.ping(ws::ping_data(step.data.c_str()), ec); break;
      case WebSocketStep::Kind::Close:
        // Sends the Close frame and waits for the client's; messages that come in between are
        // discarded, not recorded.
        stream.close(ws::close_reason{}, ec);
        record(ec ? "end" : "close");
        return received;
      case WebSocketStep::Kind::Drop:
        stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        return received;
      case WebSocketStep::Kind::AwaitText:
        for (;;) {
          if (!record_next(stream, record)) return received;
          // Pongs met during the read were recorded before the message, so back() is the message
          // itself.
          if (received.back().starts_with("text:") && received.back().find(step.data) != std::string::npos) break;
        }
        break;
    }
    if (ec) {
      record("end");
      return received;
    }
  }
  while (record_next(stream, record)) {
  }
  return received;
}

}  // namespace tidewharf::testing
