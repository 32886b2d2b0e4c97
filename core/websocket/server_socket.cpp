/*
 * Puts a Beast WebSocket stream behind the FrameSocket interface. After the handshake a reader
 * task moves each message into a small channel, from which receive() takes it, while sends go
 * straight to the stream. The reader and the socket object share ownership of the stream and
 * channel, so the state lasts until both have let go. Nothing here locks, so all of it has to run
 * on the connection's executor.
 */
#include "core/websocket/server_socket.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <utility>

#include "core/async/spawn.hpp"

namespace tidewharf::core::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using Inbox = asio::experimental::channel<void(boost::system::error_code, Frame)>;

constexpr std::size_t kBufferBytes = 128 * 1024;

// The socket and the frames read from it. A reader task owns a share of it
// and runs until the connection ends or nobody takes its frames any more.
struct Shared {
  // The inbox takes its executor from the stream, so the stream must stay declared first. With
  // room for one frame, the reader waits when a second is ready, which holds back a client that
  // sends faster than its frames are taken.
  explicit Shared(tcp::socket socket) : stream(std::move(socket)), inbox(stream.get_executor(), 1) {}
  ws::stream<tcp::socket> stream;
  Inbox inbox;
};

Frame frame_of_read_error(const boost::system::error_code& ec) {
  if (ec == ws::error::closed) return {Frame::Kind::Close, {}};
  // operation_aborted is what a pending read reports when this side closes the socket, so it
  // counts as an end and not as a failure.
  if (ec == asio::error::eof || ec == beast::http::error::end_of_stream || ec == asio::error::connection_reset ||
      ec == asio::error::operation_aborted) {
    return {Frame::Kind::End, {}};
  }
  return {Frame::Kind::Error, ec.message()};
}

asio::awaitable<void> read_frames(std::shared_ptr<Shared> shared) {
  while (true) {
    // A fresh buffer for each message: async_read appends, so a reused one would still hold the
    // previous message.
    beast::flat_buffer buffer;
    auto read = shared->stream.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(read);
    Frame frame = ec ? frame_of_read_error(ec)
                     : Frame{shared->stream.got_text() ? Frame::Kind::Text : Frame::Kind::Binary,
                             beast::buffers_to_string(buffer.data())};
    auto sent = shared->inbox.async_send(boost::system::error_code{}, std::move(frame),
                                         asio::as_tuple(asio::use_awaitable));
    auto [send_ec] = co_await std::move(sent);
    // Checked only after the send, so the frame that tells why reading ended is handed over before
    // the reader stops.
    if (ec || send_ec) co_return;
  }
}

class ServerSocket final : public FrameSocket {
 public:
  explicit ServerSocket(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~ServerSocket() override {
    // Ends the reader as well; it holds its own share until it has.
    shared_->inbox.close();
    boost::system::error_code ignored;
    // Makes a pending read complete with an error at once instead of waiting for the client's next
    // message.
    shared_->stream.next_layer().close(ignored);
  }

  asio::awaitable<Frame> receive() override {
    if (ended_) co_return Frame{};
    auto received = shared_->inbox.async_receive(asio::as_tuple(asio::use_awaitable));
    auto [ec, frame] = co_await std::move(received);
    // The channel reports an error once it is closed and empty; a default Frame has kind End.
    if (ec) frame = Frame{};
    if (frame.kind == Frame::Kind::End || frame.kind == Frame::Kind::Close || frame.kind == Frame::Kind::Error) {
      ended_ = true;
    }
    co_return frame;
  }

  asio::awaitable<boost::system::error_code> send_text(std::string text) override {
    shared_->stream.text(true);
    // The text is a by-value parameter kept in the coroutine frame, so the buffer stays valid
    // until the write completes.
    auto written = shared_->stream.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(written);
    co_return ec;
  }

  asio::awaitable<boost::system::error_code> send_ping() override {
    auto pinged = shared_->stream.async_ping({}, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(pinged);
    co_return ec;
  }

  asio::awaitable<boost::system::error_code> send_close() override {
    auto closed = shared_->stream.async_close(ws::close_reason{}, asio::as_tuple(asio::use_awaitable));
    auto [ec] = co_await std::move(closed);
    co_return ec;
  }

  // Closes only the inbox: a waiting receive() wakes with End, while the stream stays open for
  // sends.
  void stop() override { shared_->inbox.close(); }

 private:
  std::shared_ptr<Shared> shared_;
  bool ended_ = false;
};

}  // namespace

asio::awaitable<std::unique_ptr<FrameSocket>> accept_server_socket(
    tcp::socket socket, const beast::http::request<beast::http::string_body>& request) {
  auto shared = std::make_shared<Shared>(std::move(socket));
  shared->stream.read_message_max(kMessageLimit);
  shared->stream.write_buffer_bytes(kBufferBytes);
  // Pings and pongs count as signs of life: they are reported like any
  // other frame, unless a frame is already waiting to be taken.
  Shared* raw = shared.get();
  shared->stream.control_callback([raw](ws::frame_type kind, beast::string_view) {
    if (kind == ws::frame_type::ping) raw->inbox.try_send(boost::system::error_code{}, Frame{Frame::Kind::Ping, {}});
    if (kind == ws::frame_type::pong) raw->inbox.try_send(boost::system::error_code{}, Frame{Frame::Kind::Pong, {}});
  });
  // The request is held by reference, so the caller must keep it alive until the handshake has
  // completed.
  auto accepted = shared->stream.async_accept(request, asio::as_tuple(asio::use_awaitable));
  auto [ec] = co_await std::move(accepted);
  if (ec) co_return nullptr;
  // Starts only now because messages cannot be read before the handshake is done. The reader gets
  // its own share; the socket object takes this one.
  core::async::spawn_logged(shared->stream.get_executor(), read_frames(shared), "websocket reader");
  co_return std::make_unique<ServerSocket>(std::move(shared));
}

}  // namespace tidewharf::core::websocket
