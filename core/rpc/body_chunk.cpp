/*
 * Measures a chunk, lists its pieces or flattens it. joined() copies what buffers() lists, so both
 * give the same bytes in the same order.
 */
#include "core/rpc/body_chunk.hpp"

namespace tidewharf::core::rpc {

std::size_t BodyChunk::size() const {
  std::size_t total = text.size();
  for (const Splice& splice : splices) total += splice.bytes.size();
  return total;
}

std::vector<boost::asio::const_buffer> BodyChunk::buffers() const {
  std::vector<boost::asio::const_buffer> pieces;
  // At most a text run and a splice each, plus the tail: "abcd" with "XY" at 2 gives "ab", "XY",
  // "cd".
  pieces.reserve(2 * splices.size() + 1);
  std::size_t from = 0;
  for (const Splice& splice : splices) {
    if (splice.at > from) pieces.emplace_back(text.data() + from, splice.at - from);
    if (!splice.bytes.empty()) pieces.emplace_back(splice.bytes.data(), splice.bytes.size());
    from = splice.at;
  }
  if (text.size() > from) pieces.emplace_back(text.data() + from, text.size() - from);
  return pieces;
}

std::string BodyChunk::joined() const {
  std::string whole;
  whole.reserve(size());
  for (const auto& piece : buffers()) whole.append(static_cast<const char*>(piece.data()), piece.size());
  return whole;
}

}  // namespace tidewharf::core::rpc
