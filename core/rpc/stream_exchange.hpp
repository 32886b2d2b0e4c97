#pragma once

// A handler that carries a whole exchange itself: it is given the request
// head as it came, reads the body piece by piece as it arrives and writes
// its answer straight to the client's socket, or takes the socket over.
// Only the files that serve such exchanges include this header.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/rpc/descriptor_budget.hpp"
#include "core/rpc/router.hpp"

namespace tidewharf::core::rpc {

struct StreamExchange {
  // Method, target and every header in the order sent; the body is empty.
  HttpRequest head;
  unsigned version = 11;  // 10 or 11
  bool keep_alive = false;
  bool chunked = false;
  bool expects_continue = false;
  // The next piece of the request body (chunks already decoded), none once
  // it has all been read. Throws boost::system::system_error.
  std::function<boost::asio::awaitable<std::optional<std::string>>()> read_body;
  // Whether the body has been read to its end.
  std::function<bool()> body_done;
  // The client's connection; the handler writes its answer here, or moves
  // the socket out and answers TakenOver.
  boost::asio::ip::tcp::socket& socket;
  // What the connection holds of the server's descriptor budget (empty when
  // the server has none): its own descriptor and those its handler may
  // open for it. A handler that takes the socket over and keeps it past its
  // return moves the lease out with it and drops it once the socket is
  // closed; otherwise the server gives it back when the connection closes.
  DescriptorLease& lease;
  // The bytes the client sent past the request that nobody has read yet.
  std::function<std::string()> take_buffered;
};

enum class StreamEnd { KeepAlive, Close, TakenOver };

using StreamHandler = std::function<boost::asio::awaitable<StreamEnd>(StreamExchange&)>;

}  // namespace tidewharf::core::rpc
