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
class DescriptorBudget;
using StreamHandler = std::function<boost::asio::awaitable<StreamEnd>(StreamExchange&)>;

// The largest request body the local servers read; a larger one is
// answered 413 and its connection closed.
inline constexpr std::size_t kRequestBodyLimit = 2 * 1024 * 1024;

// Finishes when the server is to stop (the host fired its one-shot signal
// or dropped the sender).
using StopWait = std::function<boost::asio::awaitable<void>()>;

// Runs after each accept, before its connection is served; an error it
// returns stands for the accept's own failure (the connection is closed
// unserved). Only tests pass one: to make the accept loop fail, or an
// accept fail as it does when no descriptor is left.
using AcceptObserver = std::function<boost::system::error_code()>;

// How long a server waits for a client each time it does before it
// closes the connection: for a request's head, counted from the
// connection's start or the end of the exchange before; the router's
// server also for the body after its head and for each write of an answer
// to go out (a streamed answer's chunks one by one), and as long it drains
// a refused request's unread body before its connection closes.
inline constexpr std::chrono::seconds kRequestHeadBound{10};

// How many connections waiting for a head a server keeps open (the
// router's server: those not yet authorised, that have not sent a head the
// router let through; the stream server: every one until its next head
// has come): each one past it closes the oldest of them.
inline constexpr std::size_t kPendingConnectionLimit = 64;

// How long a stop of the router's server lets the calls in progress finish
// before it abandons them, as if their clients had gone: a call waiting on
// something that never comes (an engine that hangs, a host that does not
// answer) cannot hold the program's exit. Within the owners' bound on the
// stop (backend_host::kServerStopBound), with room for the calls to unwind.
inline constexpr std::chrono::milliseconds kBusyStopGrace{1500};

// The servers' bounds; only tests change them. The stream server has no
// stop grace: its exchanges end by themselves once stopped (the Local
// Domain proxy bounds its own stop).
struct ServerBounds {
  std::chrono::steady_clock::duration head = kRequestHeadBound;
  std::size_t pending_connections = kPendingConnectionLimit;
  std::chrono::steady_clock::duration stop_grace = kBusyStopGrace;
};

// The connections waiting for a head of the servers given one set: they
// share its limit, so that a caller who floods several listeners of one
// program holds no more of them than one listener would let it.
class PendingConnections;
std::shared_ptr<PendingConnections> shared_pending_connections(std::size_t limit);

// Serves the router on an already listening socket (taken over and closed
// at the end): every connection on its own task, several requests per
// connection. Each request's head is judged by the router (refuse_head)
// before any of its body is read: a refusal is answered at once and the
// body never buffered; on a connection not yet authorised the refusal also
// closes it. A request whose framing is unsure (both Transfer-Encoding and
// Content-Length, a Transfer-Encoding whose last coding is not chunked,
// Content-Length values that disagree) is answered 400 and its connection
// closed. A connection that keeps the server waiting longer than
// `bounds.head` (for a head, a body, a write) is closed; at most
// `bounds.pending_connections` connections not yet authorised stay open
// (a new one closes the oldest; so does a lack of descriptors), so a caller
// with the token always gets in. A call whose client closes its end (or
// whose connection breaks) before the answer is abandoned: cancelled where
// it waits. When `stop` finishes it accepts no more connections, closes
// the idle ones and those writing a streamed answer (which would never end
// by themselves: the stream ends as if its client had gone), lets each busy
// one finish its request in progress for up to `bounds.stop_grace` (then
// closes it too, its call abandoned) and returns once the last has closed.
// A streamed answer also ends as soon as its client closes the connection,
// even while no line is due; a client of HTTP/1.0 gets it unframed, ended
// by the connection's close. Returns the I/O error that ended accepting,
// or success after a stop. An exception in the accept loop is logged, ends
// serving like an I/O error does, and is rethrown once the open
// connections have closed.
boost::asio::awaitable<boost::system::error_code> serve_router(int listener_fd, std::shared_ptr<const Router> router,
                                                               StopWait stop, AcceptObserver on_accept = {},
                                                               ServerBounds bounds = {});

// The same server on a listener of either family, each request handed to
// `handler` as a stream exchange (stream_exchange.hpp) with no limit on
// the body. Before the handler sees it, a request with both
// Transfer-Encoding and Content-Length, a Transfer-Encoding whose last
// coding is not chunked, or Content-Length values that disagree is
// answered 400 and its connection closed. Each head (the first, and each
// next one on a kept-alive connection, counted from the connection's start
// or the end of the exchange before) must come whole within `bounds.head`,
// else the connection is closed; at most `bounds.pending_connections`
// connections waiting for a head stay open (a new one closes the oldest;
// so does a lack of descriptors), or as many as `pending` allows all the
// servers sharing it. The exchange the handler carries (a body, a long
// answer, a connection it takes over) has neither bound. A stop closes
// idle connections and lets each exchange in progress end by itself.
//
// With a `budget` (descriptor_budget.hpp), which the servers given the same
// one share, every connection holds its part of it (per_connection()) from
// before its accept until it closes, or until the handler that took it over
// drops the lease it took with it (StreamExchange::lease): waiting for a
// head and in its exchanges alike. At the budget the server accepts nothing
// until a connection ends: the callers after wait in the listener's queue,
// the server asleep, and nothing under way is cut; once one waits there,
// the oldest connection waiting for a head is closed to make room (one for
// each room awaited), as past the cap. The first time at the budget, and
// then at most once a minute, is logged. Without one, as many connections
// as come are served.
boost::asio::awaitable<boost::system::error_code> serve_stream_handler(
    int listener_fd, std::shared_ptr<const StreamHandler> handler, StopWait stop, AcceptObserver on_accept = {},
    ServerBounds bounds = {}, std::shared_ptr<PendingConnections> pending = {},
    std::shared_ptr<DescriptorBudget> budget = {});

}  // namespace tidewharf::core::rpc
