/*
 * Composes an HTTP/1.1 response as text and sends it with plain asynchronous writes. The head goes
 * out in one write; the status, head_only and the answer's form then decide whether a body follows
 * and how it is framed. The stream is left open at the end.
 */
#pragma once

// Writes a FeedAnswer on any stream (TLS or plain): the head, then the body
// with a length, chunked, or trickled a chunk at a time. For the stand-ins'
// transport files only: it includes Beast.

#include <cstdio>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>

#include "testing/release_feed.hpp"

namespace tidewharf::testing {

inline std::string feed_status_line(unsigned status) {
  namespace http = boost::beast::http;
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
}

// Both references are used across suspensions, so the stream and the answer must outlive the
// awaitable. A failed write leaves as an exception.
template <class Stream>
boost::asio::awaitable<void> write_feed_answer(Stream& stream, const FeedAnswer& answer, bool head_only) {
  namespace asio = boost::asio;
  std::string head = feed_status_line(answer.status) + "Content-Type: " + answer.content_type + "\r\n";
  if (!answer.location.empty()) head += "Location: " + answer.location + "\r\n";
  // Inserted verbatim: each of its lines must bring its own CRLF, or it runs into the header after
  // it.
  head += answer.extra_head;
  const bool sized = answer.form == FeedAnswer::Form::Sized;
  // HTTP gives these statuses no body, so no framing header is sent and answer.body is ignored.
  const bool bodiless = answer.status == 304 || answer.status == 204;
  if (!bodiless) {
    head += sized ? "Content-Length: " + std::to_string(answer.body.size()) + "\r\n" : "Transfer-Encoding: chunked\r\n";
  }
  head += "\r\n";
  co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
  // A head-only answer has still declared the length or encoding of the full one.
  if (head_only || bodiless) co_return;
  if (sized) {
    co_await asio::async_write(stream, asio::buffer(answer.body), asio::use_awaitable);
    co_return;
  }
  asio::steady_timer timer(stream.get_executor());
  // chunk_size must be above zero for the loop to advance. A body of 10 bytes with chunk_size 4
  // goes out as 4, 4 and 2; an empty one sends the terminator alone.
  for (std::size_t at = 0; at < answer.body.size(); at += answer.chunk_size) {
    const std::string piece = answer.body.substr(at, answer.chunk_size);
    char size[32];
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    co_await asio::async_write(stream, asio::buffer(std::string(size) + piece + "\r\n"), asio::use_awaitable);
    if (answer.form == FeedAnswer::Form::Trickled) {
      // The pause follows the last piece too, so it also delays the terminator.
      timer.expires_after(answer.pause);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  co_await asio::async_write(stream, asio::buffer(std::string("0\r\n\r\n")), asio::use_awaitable);
}

}  // namespace tidewharf::testing
