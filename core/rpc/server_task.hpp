#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/rpc/router.hpp"

namespace tidewharf::core::rpc {

struct StreamExchange;
enum class StreamEnd;
using StreamHandler = std::function<boost::asio::awaitable<StreamEnd>(StreamExchange&)>;

// The largest request body the local servers read; a larger one is
// answered 413 and its connection closed.
inline constexpr std::size_t kRequestBodyLimit = 2 * 1024 * 1024;

// Finishes when the server is to stop (the host fired its one-shot signal
// or dropped the sender).
using StopWait = std::function<boost::asio::awaitable<void>()>;

// Runs after each accepted connection, before it is served. Only tests pass
// one, to make the accept loop fail.
using AcceptObserver = std::function<void()>;

// How long a connection may take to send a request's head (counted from
// when the server waits for it: the connection's start, or the end of the
// answer before), and how long a refused request's unread body is drained
// before its connection closes.
inline constexpr std::chrono::seconds kRequestHeadBound{10};

// Serves the router on an already listening socket (taken over and closed
// at the end): every connection on its own task, several requests per
// connection. Each request's head is judged by the router (refuse_head)
// before any of its body is read: a refusal is answered at once and the
// body never buffered. A connection whose head does not arrive within
// `head_bound` is closed. When `stop` finishes it accepts no more connections, closes
// the idle ones and those writing a streamed answer (which would never end
// by themselves: the stream ends as if its client had gone), lets each busy
// one finish its request in progress and returns once the last has closed.
// A streamed answer also ends as soon as its client closes the connection,
// even while no line is due. Returns the I/O error that ended
// accepting, or success after a stop. An exception in the accept loop is
// logged, ends serving like an I/O error does, and is rethrown once the open
// connections have closed.
boost::asio::awaitable<boost::system::error_code> serve_router(
    int listener_fd, std::shared_ptr<const Router> router, StopWait stop, AcceptObserver on_accept = {},
    std::chrono::steady_clock::duration head_bound = kRequestHeadBound);

// The same server on a listener of either family, each request handed to
// `handler` as a stream exchange (stream_exchange.hpp) with no limit on
// the body. Before the handler sees it, a request with both
// Transfer-Encoding and Content-Length, a Transfer-Encoding whose last
// coding is not chunked, or Content-Length values that disagree is
// answered 400 and its connection closed. A stop closes idle connections
// and lets each exchange in progress end by itself.
boost::asio::awaitable<boost::system::error_code> serve_stream_handler(int listener_fd,
                                                                       std::shared_ptr<const StreamHandler> handler,
                                                                       StopWait stop);

}  // namespace tidewharf::core::rpc
