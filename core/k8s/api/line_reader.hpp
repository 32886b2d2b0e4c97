#pragma once

// A streamed response body read as text lines: a line ends at a line feed,
// dropped together with a carriage return right before it; a last line
// without a line feed is still a line. Watch events and followed logs are
// read this way.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>

#include "core/k8s/api/kube_client.hpp"

namespace tidewharf::core::k8s::api {

// The longest line held: a server that never ends its line cannot make the
// client hold without end.
inline constexpr std::size_t kMaxBodyLine = std::size_t{16} << 20;

class KubeLineReader {
 public:
  explicit KubeLineReader(KubeBodyStream body);

  // The next line, or nullopt at the end of the body. Throws the body's
  // KubeError, or a Decode one for a line over kMaxBodyLine bytes or one
  // that is not UTF-8.
  boost::asio::awaitable<std::optional<std::string>> next();
  // Whether next() answers without reading: a whole line is held, or the
  // body has ended.
  bool ready() const;

 private:
  KubeBodyStream body_;
  std::string pending_;
  std::size_t start_ = 0;     // where the next line begins in pending_
  std::size_t searched_ = 0;  // pending_ holds no line feed before this
  bool ended_ = false;
};

}  // namespace tidewharf::core::k8s::api
