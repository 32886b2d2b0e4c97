#include "core/k8s/api/line_reader.hpp"

#include "core/k8s/api/kube_error.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::k8s::api {
namespace asio = boost::asio;

namespace {

std::string finished_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!platform::valid_utf8(line)) throw KubeError::decode("stream did not contain valid UTF-8");
  return std::string(line);
}

}  // namespace

KubeLineReader::KubeLineReader(KubeBodyStream body) : body_(std::move(body)) {}

bool KubeLineReader::ready() const {
  return ended_ || pending_.find('\n', searched_) != std::string::npos;
}

asio::awaitable<std::optional<std::string>> KubeLineReader::next() {
  for (;;) {
    const std::size_t feed = pending_.find('\n', searched_);
    if (feed != std::string::npos) {
      std::string line = finished_line(std::string_view(pending_).substr(start_, feed - start_));
      start_ = searched_ = feed + 1;
      co_return line;
    }
    if (pending_.size() - start_ > kMaxBodyLine) throw KubeError::decode("a line of the stream is over 16 MiB");
    if (ended_) {
      if (start_ == pending_.size()) co_return std::nullopt;
      std::string line = finished_line(std::string_view(pending_).substr(start_));
      start_ = searched_ = pending_.size();
      co_return line;
    }
    // What was handed out goes before more is appended, so the buffer holds
    // at most one line and one piece.
    pending_.erase(0, start_);
    start_ = 0;
    searched_ = pending_.size();
    std::optional<std::string> piece = co_await body_.next();
    if (piece) {
      pending_ += *piece;
    } else {
      ended_ = true;
    }
  }
}

}  // namespace tidewharf::core::k8s::api
