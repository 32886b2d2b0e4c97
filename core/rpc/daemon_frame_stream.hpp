#pragma once

// A streamed daemon answer read as NDJSON frames ({"seq", "type",
// "payload"} per line), ending with an end or error frame.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/rpc/daemon_client.hpp"
#include "ipc_types/stream.hpp"
#include "json/record.hpp"

namespace tidewharf::core::rpc {

// Where a streamed body's bytes come from. next_chunk gives none at the
// end of the body and throws DaemonClientError::transport when reading
// fails.
class DaemonBodySource {
 public:
  virtual ~DaemonBodySource() = default;
  virtual boost::asio::awaitable<std::optional<std::string>> next_chunk() = 0;
};

// The line-splitting half of a frame stream: hands out complete lines in
// order (a line holding only its newline is skipped) and, at the end of
// the body, tells a clean end from a cut one.
class DaemonLineStream {
 public:
  explicit DaemonLineStream(std::unique_ptr<DaemonBodySource> source) : source_(std::move(source)) {}
  // The next line without its newline; none after a clean end. Throws
  // DaemonClientError::transport for a read error, a body that ends inside
  // a line ("daemon stream truncated mid-frame after <n> bytes") or one
  // whose last frame was not terminal ("daemon stream ended without a
  // terminal frame").
  boost::asio::awaitable<std::optional<std::string>> next_line();
  // Whether the last decoded frame was an end or error frame.
  void set_terminal(bool terminal) { terminal_ = terminal; }

 private:
  std::optional<std::string> take_line();
  std::unique_ptr<DaemonBodySource> source_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool terminal_ = false;
};

// Frames whose data payload is T. next() gives each frame in order, none at
// a clean end, and throws DaemonClientError as the last item; after that,
// or after the end, it gives none.
template <class T>
class DaemonFrameStream {
 public:
  using Frame = ipc::StreamFrameEnvelope<T>;
  explicit DaemonFrameStream(std::unique_ptr<DaemonBodySource> source) : lines_(std::move(source)) {}

  boost::asio::awaitable<std::optional<Frame>> next() {
    if (finished_) co_return std::nullopt;
    std::optional<std::string> line;
    try {
      line = co_await lines_.next_line();
    } catch (...) {
      finished_ = true;
      throw;
    }
    if (!line) {
      finished_ = true;
      co_return std::nullopt;
    }
    std::optional<Frame> frame;
    try {
      frame = json::read_text<Frame>(*line);
    } catch (const std::exception& e) {
      finished_ = true;
      throw DaemonClientError::decode(e.what());
    }
    lines_.set_terminal(frame->kind.terminal());
    co_return frame;
  }

 private:
  DaemonLineStream lines_;
  bool finished_ = false;
};

// POSTs the JSON body to the path (starting with "/") with the client's
// token, the host id (as "X-Tidewharf-Host") when one is given, and no
// overall time limit, and answers the 2xx body. A non-2xx answer throws its
// Semantic or Http error, a failure to connect or send Transport.
boost::asio::awaitable<std::unique_ptr<DaemonBodySource>> open_daemon_body(const DaemonClient& client,
                                                                           std::string path,
                                                                           const nlohmann::json& body,
                                                                           std::optional<std::string> host = {});

template <class T>
boost::asio::awaitable<DaemonFrameStream<T>> open_daemon_stream(const DaemonClient& client, std::string path,
                                                                nlohmann::json body,
                                                                std::optional<std::string> host = {}) {
  auto source = co_await open_daemon_body(client, std::move(path), body, std::move(host));
  co_return DaemonFrameStream<T>(std::move(source));
}

}  // namespace tidewharf::core::rpc
