#include "gui/commands/k8s/port_forward_bridge.hpp"

#include <array>
#include <utility>

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/async/own_thread.hpp"
#include "core/error/command_error.hpp"
#include "core/error/io_error.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/rpc/accept_error.hpp"
#include "gui/commands/k8s/k8s_dns.hpp"

namespace tidewharf::gui::commands::k8s::forward_detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using core::k8s::api::ChannelIoError;
using core::k8s::api::PortForwardStream;

namespace {

constexpr std::size_t kBridgeBuffer = 8192;
// The pod's side hands over every message already queued in one read, so
// one local write carries several.
constexpr std::size_t kPodToLocalBuffer = 65536;

asio::awaitable<void> copy_local_to_pod(tcp::socket& local, PortForwardStream& pod) {
  std::array<char, kBridgeBuffer> buffer;
  for (;;) {
    auto [ec, n] = co_await local.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::eof) break;
    if (ec) throw ChannelIoError(ec.message());
    co_await pod.write(std::string_view(buffer.data(), n));
  }
  // The channel protocol has no half-close: nothing more is sent, and the
  // pod side's close ends the bridge.
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

asio::awaitable<void> copy_pod_to_local(PortForwardStream& pod, tcp::socket& local) {
  std::array<char, kPodToLocalBuffer> buffer;
  while (std::size_t n = co_await pod.read_some(asio::buffer(buffer))) {
    auto [ec, written] =
        co_await asio::async_write(local, asio::buffer(buffer.data(), n), asio::as_tuple(asio::use_awaitable));
    if (ec) throw ChannelIoError(ec.message());
  }
  boost::system::error_code ignored;
  local.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> bridge_connection(tcp::socket& local, PortForwardStream& pod) {
  using namespace asio::experimental::awaitable_operators;
  co_await (copy_local_to_pod(local, pod) || copy_pod_to_local(pod, local));
}

// A local connection between the runtime and the session's own thread: its
// descriptor, closed with it unless taken, and how the session ended.
struct LentConnection {
  explicit LentConnection(tcp::socket::native_handle_type fd) : fd(fd) {}
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;
  ~LentConnection() {
    if (fd >= 0) ::close(fd);
  }
  tcp::socket::native_handle_type fd;
  PodSessionEnd end;
};

// The descriptor as a socket of `executor` (forward listeners are IPv4).
tcp::socket adopt(const asio::any_io_executor& executor, tcp::socket::native_handle_type fd) {
  tcp::socket socket(executor);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    throw ChannelIoError("the local connection could not be moved: " + ec.message());
  }
  return socket;
}

asio::awaitable<void> pod_session(LentConnection& lent, const state::KubeClient& client, const std::string& ns,
                                  const std::string& pod, std::uint16_t port,
                                  const std::function<asio::awaitable<void>()>& opened) {
  tcp::socket local = adopt(co_await asio::this_coro::executor, std::exchange(lent.fd, -1));
  std::optional<PortForwardStream> session;
  try {
    session.emplace(co_await PortForwardStream::open(client, ns, pod, port));
  } catch (const core::k8s::api::KubeError& e) {
    lent.end.open_failure = e.what();
  } catch (const ChannelIoError& e) {
    lent.end.open_failure = e.what();
  }
  if (session) {
    if (opened) co_await opened();
    try {
      co_await bridge_connection(local, *session);
    } catch (const ChannelIoError& e) {
      lent.end.transfer_failure = e.what();
    }
    // At a stop the session is cut with its handle.
    if (!co_await stopping()) co_await session->close();
  }
  lent.fd = local.release();
}

}  // namespace

asio::awaitable<PodSessionEnd> forward_connection_to_pod(tcp::socket& local, const state::KubeClient& client,
                                                         const std::string& ns, const std::string& pod,
                                                         std::uint16_t port,
                                                         const std::function<asio::awaitable<void>()>& opened) {
  LentConnection lent(local.release());
  auto session = pod_session(lent, client, ns, pod, port, opened);
  co_await core::async::run_on_own_thread(std::move(session));
  local = adopt(co_await asio::this_coro::executor, std::exchange(lent.fd, -1));
  co_return std::move(lent.end);
}

const std::shared_ptr<spdlog::logger>& port_forward_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::k8s::port_forward");
  return log;
}

asio::awaitable<std::pair<tcp::acceptor, std::uint16_t>> bind_forward_listener(std::uint16_t port) {
  tcp::acceptor acceptor(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  std::uint16_t bound = 0;
  if (!ec) bound = acceptor.local_endpoint(ec).port();
  if (ec) throw core::error::CommandError(core::error::IoError::from(std::error_code(ec)));
  co_return std::make_pair(std::move(acceptor), bound);
}

asio::awaitable<ForwardRegistration> register_forward(const state::AppState& state, const K8sPortForwardInfo& info) {
  {
    auto guard = co_await state.k8s_port_forwards->mutex.lock();
    state.k8s_port_forwards->value.insert_or_assign(info.id, info);
  }
  co_await register_dns_record(state, info);
  auto signal = core::streaming::make_cancel_signal(co_await asio::this_coro::executor);
  ForwardRegistration registration;
  registration.key = streams::build_stream_key(kPortForwardScope, info.id);
  registration.registration =
      co_await state.stream_registry->register_stream(registration.key, std::move(signal.sender));
  registration.stop = std::move(signal.receiver);
  co_return registration;
}

asio::awaitable<std::optional<tcp::socket>> next_connection(tcp::acceptor& acceptor,
                                                            core::streaming::CancelReceiver& stop,
                                                            const char* accept_warning) {
  using namespace asio::experimental::awaitable_operators;
  // A shortage (of descriptors, say) passes: it is logged once and the
  // accept tried again after a pause, which the stop still ends.
  bool warned = false;
  while (!stop.fired()) {
    // The connection's session runs on a thread of its own, which it is
    // lent to.
    auto result = co_await (stop.wait() || acceptor.async_accept(asio::as_tuple(asio::use_awaitable)));
    if (result.index() == 0) co_return std::nullopt;
    auto [ec, socket] = std::move(std::get<1>(result));
    if (!ec) co_return std::move(socket);
    if (!warned) port_forward_log()->warn(fmt::runtime(accept_warning), ec.message());
    warned = true;
    if (!core::rpc::transient_accept_error(ec)) co_return std::nullopt;
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
    auto paused = co_await (stop.wait() || pause.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (paused.index() == 0) co_return std::nullopt;
  }
  co_return std::nullopt;
}

asio::awaitable<void> finish_forward(const state::AppState& state, const std::string& id,
                                     const ForwardRegistration& registration,
                                     const core::async::TaskSet& connections, tcp::acceptor& acceptor) {
  // The stop reaches every connection, also one between two waits: it
  // ends at its next one.
  co_await connections.stop(std::chrono::seconds(5));
  while (!co_await connections.wait_idle(std::chrono::seconds(5))) {
  }
  {
    auto guard = co_await state.k8s_port_forwards->mutex.lock();
    state.k8s_port_forwards->value.erase(id);
  }
  co_await state.stream_registry->unregister_stream(registration.key, registration.registration);
  boost::system::error_code ignored;
  acceptor.close(ignored);
}

asio::awaitable<bool> stopping() {
  auto cs = co_await asio::this_coro::cancellation_state;
  co_return cs.cancelled() != asio::cancellation_type::none;
}

}  // namespace tidewharf::gui::commands::k8s::forward_detail
