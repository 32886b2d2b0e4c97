#include "core/backend_host/server.hpp"

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <optional>

#include "core/rpc/server_task.hpp"

namespace tidewharf::core::backend_host {

namespace asio = boost::asio;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

BoundListener::~BoundListener() {
  if (fd_ >= 0) ::close(fd_);
}

BoundListener bind_loopback_listener() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  const auto port = acceptor.local_endpoint().port();
  return BoundListener(acceptor.release(), port);
}

// The signal's channel: a send or the sender's close both end wait().
struct ShutdownSignal::State {
  explicit State(asio::any_io_executor executor) : channel(std::move(executor), 1) {}
  Channel channel;
};

asio::awaitable<void> ShutdownSignal::wait() {
  auto received = state_->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  co_await std::move(received);
}

namespace {

// The task's end as the owner sees it: stored and announced on the owner's
// executor, where completion() waits on a timer. A timer wait, unlike a
// channel receive, can be abandoned by the main wait without any risk of
// swallowing the completion.
struct CompletionState {
  explicit CompletionState(asio::any_io_executor owner) : wake(owner) {}
  std::optional<ServerCompletion> result;
  asio::steady_timer wake;
};

class SpawnedServer final : public BackendServer {
 public:
  SpawnedServer(asio::any_io_executor tasks, asio::any_io_executor owner)
      : signal_(std::make_shared<ShutdownSignal::State>(tasks)), done_(std::make_shared<CompletionState>(owner)) {}
  // Dropping the sending half counts as the signal.
  ~SpawnedServer() override { signal_->channel.close(); }

  void start(asio::any_io_executor tasks, ServerBody body) {
    asio::co_spawn(tasks, body(ShutdownSignal(signal_)),
                   [done = done_](std::exception_ptr failure, boost::system::error_code ec) {
                     asio::post(done->wake.get_executor(), [done, failure, ec] {
                       done->result = ServerCompletion{failure, ec};
                       done->wake.cancel();
                     });
                   });
  }

  void shutdown() override {
    if (!fired_) {
      fired_ = true;
      signal_->channel.try_send(boost::system::error_code{});
    }
  }

  asio::awaitable<ServerCompletion> completion() override {
    while (!done_->result) {
      done_->wake.expires_at(asio::steady_timer::time_point::max());
      auto woken = done_->wake.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(woken);
    }
    co_return *done_->result;
  }

  asio::awaitable<std::optional<ServerCompletion>> completion_within(
      asio::steady_timer::duration limit) override {
    const auto deadline = asio::steady_timer::clock_type::now() + limit;
    while (!done_->result && asio::steady_timer::clock_type::now() < deadline) {
      done_->wake.expires_at(deadline);
      auto woken = done_->wake.async_wait(asio::as_tuple(asio::use_awaitable));
      co_await std::move(woken);
    }
    co_return done_->result;
  }

 private:
  std::shared_ptr<ShutdownSignal::State> signal_;
  std::shared_ptr<CompletionState> done_;
  bool fired_ = false;
};

}  // namespace

ServerBody router_server_body(BoundListener listener, std::shared_ptr<const rpc::Router> router) {
  auto fd = std::make_shared<BoundListener>(std::move(listener));
  // Not a coroutine itself: a lambda's captures would be gone by the time
  // its coroutine body ran.
  return [router = std::move(router), fd](ShutdownSignal signal) {
    auto stop = [signal = std::move(signal)]() mutable { return signal.wait(); };
    return rpc::serve_router(fd->release(), router, std::move(stop));
  };
}

std::unique_ptr<BackendServer> spawn_backend_server(asio::any_io_executor tasks, asio::any_io_executor owner,
                                                    ServerBody body) {
  auto server = std::make_unique<SpawnedServer>(tasks, owner);
  server->start(tasks, std::move(body));
  return server;
}

}  // namespace tidewharf::core::backend_host
