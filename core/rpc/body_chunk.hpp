#pragma once

// One chunk of a streamed answer. Its bytes are `text`, with large texts
// that live elsewhere (a scan's report) spliced in where they belong rather
// than copied: the chunk is written as a gather of its pieces, and the
// owner it carries keeps the spliced bytes alive until then.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>

namespace tidewharf::core::rpc {

struct BodyChunk {
  struct Splice {
    // The offset in `text` the bytes go before; splices are in offset order.
    std::size_t at = 0;
    std::string_view bytes;
  };

  BodyChunk() = default;
  // A chunk of plain text.
  BodyChunk(std::string bytes) : text(std::move(bytes)) {}  // NOLINT(google-explicit-constructor)

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The chunk's bytes in order, pointing into the chunk and its splices.
  std::vector<boost::asio::const_buffer> buffers() const;
  // The chunk's bytes as one text.
  std::string joined() const;

  std::string text;
  std::vector<Splice> splices;
  std::shared_ptr<const void> owner;
};

}  // namespace tidewharf::core::rpc
