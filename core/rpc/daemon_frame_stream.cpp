/*
 * Opens a streamed daemon answer and cuts its body into lines. open_daemon_body sends the POST and
 * wraps a 2xx answer in AnswerBody, the source from which DaemonLineStream draws its chunks.
 * next_line adds chunks to a buffer until take_line finds a newline in it. Read errors from the
 * connection leave as DaemonClientError.
 */
#include "core/rpc/daemon_frame_stream.hpp"

#include <boost/system/system_error.hpp>

#include "core/rpc/daemon_client_http.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::rpc {

namespace asio = boost::asio;

std::optional<std::string> DaemonLineStream::take_line() {
  while (true) {
    // Bytes before scanned_ are known to hold no newline, so a line spread over many chunks is not
    // searched again from its start: after "ab" the next search begins at 2.
    const auto newline = buffer_.find('\n', scanned_);
    if (newline == std::string::npos) {
      scanned_ = buffer_.size();
      return std::nullopt;
    }
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    scanned_ = 0;
    if (line.empty()) continue;
    return line;
  }
}

asio::awaitable<std::optional<std::string>> DaemonLineStream::next_line() {
  while (true) {
    if (auto line = take_line()) co_return line;
    std::optional<std::string> chunk = co_await source_->next_chunk();
    if (!chunk) break;
    buffer_ += *chunk;
  }
  // Checked before terminal_, so leftover bytes count as a cut even after an end frame.
  if (!buffer_.empty()) {
    throw DaemonClientError::transport("daemon stream truncated mid-frame after " + std::to_string(buffer_.size()) +
                                       " bytes");
  }
  // Relies on the caller having passed the last frame's kind to set_terminal before asking for
  // another line.
  if (!terminal_) throw DaemonClientError::transport("daemon stream ended without a terminal frame");
  co_return std::nullopt;
}

namespace {

class AnswerBody final : public DaemonBodySource {
 public:
  explicit AnswerBody(DaemonAnswer answer) : answer_(std::move(answer)) {}
  asio::awaitable<std::optional<std::string>> next_chunk() override {
    try {
      std::optional<std::string> chunk = co_await answer_.next_chunk();
      co_return chunk;
    } catch (const boost::system::system_error& e) {
      throw DaemonClientError::transport(e.code().message());
    }
  }

 private:
  DaemonAnswer answer_;
};

}  // namespace

asio::awaitable<std::unique_ptr<DaemonBodySource>> open_daemon_body(const DaemonClient& client, std::string path,
                                                                    const nlohmann::json& body,
                                                                    std::optional<std::string> host) {
  DaemonRequest request{.method = "POST",
                        .path = std::move(path),
                        .json_body = json::write(body),
                        .host = std::move(host),
                        .total_timeout = {}};
  DaemonAnswer answer = co_await send_daemon_request(client, std::move(request));
  const auto status = answer.status();
  // The body of a refused request is read whole, since its text decides between a Semantic and an
  // Http error.
  if (status < 200 || status > 299) {
    std::string text;
    try {
      text = co_await answer.read_all();
    } catch (const boost::system::system_error& e) {
      throw DaemonClientError::transport(e.code().message());
    }
    throw daemon_error_from_answer(status, text);
  }
  co_return std::make_unique<AnswerBody>(std::move(answer));
}

}  // namespace tidewharf::core::rpc
