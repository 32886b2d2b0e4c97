#include "testing/kube_api/server.hpp"

#include <fcntl.h>
#include <openssl/x509.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "platform/logging.hpp"

namespace tidewharf::testing::kube_api {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

std::string name_entry(X509_NAME* name, int nid, int& last) {
  last = X509_NAME_get_index_by_NID(name, nid, last);
  if (last < 0) return "";
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, data);
  if (n < 0) return "";
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
  OPENSSL_free(utf8);
  return text;
}

// The verified client certificate's user and groups; none without one.
std::optional<Identity> peer_identity(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return std::nullopt;
  Identity who;
  who.method = "certificate";
  X509_NAME* subject = X509_get_subject_name(cert);
  int last = -1;
  who.user = name_entry(subject, NID_commonName, last);
  last = -1;
  for (std::string group = name_entry(subject, NID_organizationName, last); last >= 0;
       group = name_entry(subject, NID_organizationName, last)) {
    who.groups.push_back(group);
  }
  X509_free(cert);
  if (SSL_get_verify_result(ssl) != X509_V_OK || who.user.empty()) return std::nullopt;
  return who;
}

// A watch or a followed log: a chunked body of whatever the stream has,
// asked every few milliseconds, until it ends or the client goes.
template <class Stream>
asio::awaitable<void> stream_answer(Stream& stream, unsigned version, ApiResponse answer) {
  http::response<http::empty_body> head{static_cast<http::status>(answer.status), version};
  head.set(http::field::content_type, answer.content_type);
  head.set(http::field::cache_control, "no-cache, private");
  head.chunked(true);
  http::response_serializer<http::empty_body> serializer{head};
  co_await http::async_write_header(stream, serializer, asio::use_awaitable);
  std::string chunk = std::move(answer.body);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (bool done = false;;) {
    if (!chunk.empty())
      co_await asio::async_write(stream, http::make_chunk(asio::buffer(chunk)),
                                 asio::use_awaitable);
    if (done) break;
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(asio::use_awaitable);
    chunk = answer.stream->poll(done);
  }
  co_await asio::async_write(stream, http::make_chunk_last(), asio::use_awaitable);
}

// Requests being answered on a port, and the most there were at once.
struct InFlight {
  std::atomic<int> now{0};
  std::atomic<int> highest{0};
  std::atomic<std::uint64_t> connections{0};

  void enter() {
    int n = ++now;
    for (int h = highest.load(); n > h && !highest.compare_exchange_weak(h, n);) {
    }
  }
  void leave() { --now; }
};

class InFlightScope {
 public:
  explicit InFlightScope(InFlight& f) : f_(f) { f_.enter(); }
  ~InFlightScope() { f_.leave(); }
  InFlightScope(const InFlightScope&) = delete;
  InFlightScope& operator=(const InFlightScope&) = delete;

 private:
  InFlight& f_;
};

template <class Stream>
void close_transport(Stream& stream) {
  boost::system::error_code ignored;  // closing what the peer may have closed already
  beast::get_lowest_layer(stream).close(ignored);
}

// Messages to a WebSocket, one write at a time, each with its channel
// byte in front.
template <class Ws>
class Outbox {
 public:
  Outbox(Ws& ws, const asio::any_io_executor& executor) : ws_(ws), wake_(executor) {}
  void send(unsigned char channel, std::string_view data) {
    std::string message(1, static_cast<char>(channel));
    message.append(data);
    queue_.push_back(std::move(message));
    wake_.cancel();
  }
  void finish() {
    finished_ = true;
    wake_.cancel();
  }
  asio::awaitable<void> run() {
    for (;;) {
      while (!queue_.empty()) {
        std::string message = std::move(queue_.front());
        queue_.pop_front();
        co_await ws_.async_write(asio::buffer(message), asio::use_awaitable);
      }
      if (finished_) co_return;
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

 private:
  Ws& ws_;
  asio::steady_timer wake_;
  std::deque<std::string> queue_;
  bool finished_ = false;
};

// A command of an exec: its own process group, working in its folder,
// on a terminal when asked, else on pipes.
struct Child {
  pid_t pid = -1;
  int input = -1;   // -1: no stdin
  int output = -1;  // stdout, or the terminal
  int errors = -1;  // stderr; -1 on a terminal
};

Child start_child(const ExecSpec& spec) {
  std::filesystem::create_directories(spec.working_dir);
  std::vector<std::string> args = spec.command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir = spec.working_dir.string();
  Child child;
  if (spec.tty) {
    int master = -1;
    winsize size{24, 80, 0, 0};
    child.pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (child.pid < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
    if (child.pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    child.output = master;
    child.input = spec.stdin_open ? ::dup(master) : -1;
    return child;
  }
  int in[2] = {-1, -1}, out[2], err[2];
  if ((spec.stdin_open && ::pipe(in) != 0) || ::pipe(out) != 0 || ::pipe(err) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  child.pid = ::fork();
  if (child.pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child.pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(spec.stdin_open ? in[0] : null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (spec.stdin_open) {
    ::close(in[0]);
    child.input = in[1];
  }
  ::close(out[1]);
  ::close(err[1]);
  child.output = out[0];
  child.errors = err[0];
  return child;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the v4 protocol sends on channel 3 when the command ends.
std::string exit_status(const ExecSpec& spec, int code) {
  if (code == 0) return R"({"metadata":{},"status":"Success"})";
  std::string command;
  for (const auto& a : spec.command) command += (command.empty() ? "" : " ") + a;
  nlohmann::json status = {
      {"metadata", nlohmann::json::object()},
      {"status", "Failure"},
      {"message", "command terminated with non-zero exit code: error executing command [" +
                      command + "], exit code " + std::to_string(code)},
      {"reason", "NonZeroExitCode"},
      {"details", {{"causes", {{{"reason", "ExitCode"}, {"message", std::to_string(code)}}}}}}};
  return status.dump();
}

template <class Out>
asio::awaitable<void> pump_descriptor(int fd, unsigned char channel, Out& outbox) {
  if (fd < 0) co_return;
  asio::posix::stream_descriptor from(co_await asio::this_coro::executor, ::dup(fd));
  std::array<char, 8192> chunk;
  for (;;) {
    auto [error, n] =
        co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error) co_return;  // the end of the output (a terminal ends with EIO)
    outbox.send(channel, std::string_view(chunk.data(), n));
  }
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;  // the command stopped reading
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The client's messages until it closes, each handed on as its channel and
// the bytes after the channel byte.
template <class Ws, class OnMessage>
asio::awaitable<void> read_channels(Ws& ws, OnMessage on_message) {
  beast::flat_buffer buffer;
  for (;;) {
    buffer.clear();
    auto [error, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) co_return;  // the client closed or went away
    std::string message = beast::buffers_to_string(buffer.data());
    if (message.empty()) continue;
    co_await on_message(static_cast<unsigned char>(message[0]),
                        std::string_view(message).substr(1));
  }
}

template <class Ws>
asio::awaitable<void> run_exec(Ws& ws, const ExecSpec& spec) {
  Child child = start_child(spec);
  Outbox<Ws> outbox(ws, co_await asio::this_coro::executor);
  auto input =
      read_channels(ws, [&](unsigned char channel, std::string_view data) -> asio::awaitable<void> {
        if (channel == 0 && child.input >= 0) write_all(child.input, data);
        if (channel == 4 && spec.tty) {
          auto size = nlohmann::json::parse(data, nullptr, false);
          if (size.is_object()) {
            winsize w{static_cast<unsigned short>(size.value("Height", 24)),
                      static_cast<unsigned short>(size.value("Width", 80)), 0, 0};
            ::ioctl(child.output, TIOCSWINSZ, &w);
          }
        }
        co_return;
      });
  auto outputs = [&]() -> asio::awaitable<void> {
    co_await (pump_descriptor(child.output, 1, outbox) && pump_descriptor(child.errors, 2, outbox));
    outbox.send(3, exit_status(spec, wait_child(child.pid)));
    child.pid = -1;
    outbox.finish();
  };
  co_await (std::move(input) || (outputs() && outbox.run()));
  if (child.pid > 0) {  // the client left first
    ::kill(spec.tty ? child.pid : -child.pid, SIGKILL);
    wait_child(child.pid);
  }
  for (int fd : {child.input, child.output, child.errors}) {
    if (fd >= 0) ::close(fd);
  }
  boost::system::error_code ignored;  // the client may have closed already
  co_await ws.async_close(websocket::close_code::normal,
                          asio::redirect_error(asio::use_awaitable, ignored));
}

template <class Ws>
asio::awaitable<void> run_forward(Ws& ws, const ForwardSpec& spec) {
  auto executor = co_await asio::this_coro::executor;
  Outbox<Ws> outbox(ws, executor);
  std::vector<std::unique_ptr<tcp::socket>> sockets;
  for (std::size_t i = 0; i < spec.pod_ports.size(); ++i) {
    std::string port(2, '\0');
    port[0] = static_cast<char>(spec.pod_ports[i] & 0xff);
    port[1] = static_cast<char>(spec.pod_ports[i] >> 8);
    outbox.send(static_cast<unsigned char>(2 * i), port);
    outbox.send(static_cast<unsigned char>(2 * i + 1), port);
    auto socket = std::make_unique<tcp::socket>(executor);
    auto [error] =
        co_await socket->async_connect({asio::ip::address_v4::loopback(), spec.local_ports[i]},
                                       asio::as_tuple(asio::use_awaitable));
    if (error) {
      outbox.send(
          static_cast<unsigned char>(2 * i + 1),
          "error forwarding port " + std::to_string(spec.pod_ports[i]) + ": " + error.message());
      socket.reset();
    }
    sockets.push_back(std::move(socket));
  }
  auto input =
      read_channels(ws, [&](unsigned char channel, std::string_view data) -> asio::awaitable<void> {
        std::size_t index = channel / 2;
        if (channel % 2 != 0 || index >= sockets.size() || !sockets[index]) co_return;
        co_await asio::async_write(*sockets[index], asio::buffer(data),
                                   asio::as_tuple(asio::use_awaitable));
      });
  auto pump = [&](std::size_t i) -> asio::awaitable<void> {
    if (!sockets[i]) co_return;
    std::array<char, 8192> chunk;
    for (;;) {
      auto [error, n] = co_await sockets[i]->async_read_some(asio::buffer(chunk),
                                                             asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      outbox.send(static_cast<unsigned char>(2 * i), std::string_view(chunk.data(), n));
    }
  };
  auto outputs = [&]() -> asio::awaitable<void> {
    for (std::size_t i = 0; i < sockets.size(); ++i) co_await pump(i);
  };
  co_await (std::move(input) || (outputs() && outbox.run()));
  boost::system::error_code ignored;  // the client may have closed already
  co_await ws.async_close(websocket::close_code::normal,
                          asio::redirect_error(asio::use_awaitable, ignored));
}

template <class Stream>
asio::awaitable<void> run_session(Stream& stream, const http::request<http::string_body>& request,
                                  const SessionSpec& spec) {
  websocket::stream<Stream&> ws(stream);
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(http::field::sec_websocket_protocol, "v4.channel.k8s.io");
  }));
  co_await ws.async_accept(request, asio::use_awaitable);
  ws.binary(true);
  if (spec.exec) {
    co_await run_exec(ws, *spec.exec);
  } else if (spec.forward) {
    co_await run_forward(ws, *spec.forward);
  }
}

template <class Stream>
asio::awaitable<void> exchange_loop(Stream& stream, const Handler& handler,
                                    std::optional<Identity> peer, InFlight& in_flight) {
  const std::uint64_t connection = ++in_flight.connections;
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    auto request = parser.release();
    HttpExchange exchange{
        std::string(request.method_string()),
        std::string(request.target()),
        std::string(request[http::field::content_type]),
        std::string(request[http::field::accept]),
        std::string(request[http::field::authorization]),
        std::string(request[http::field::user_agent]),
        std::move(request.body()),
        peer,
        connection,
        websocket::is_upgrade(request) && request[http::field::sec_websocket_protocol].find(
                                              "v4.channel.k8s.io") != beast::string_view::npos};
    InFlightScope counted(in_flight);
    ApiResponse answer = handler(exchange);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (answer.stall) answer.delay = std::chrono::hours(24);
    if (answer.delay.count() > 0) {
      timer.expires_after(answer.delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (answer.close) {
      close_transport(stream);
      break;
    }
    if (answer.session) {
      co_await run_session(stream, request, *answer.session);
      break;
    }
    if (answer.stream) {
      co_await stream_answer(stream, request.version(), std::move(answer));
      break;
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status),
                                               request.version()};
    response.set(http::field::content_type, answer.content_type);
    response.set(http::field::cache_control, "no-cache, private");
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.body() = std::move(answer.body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    if (answer.cut_after && *answer.cut_after < response.body().size()) {
      // The head promises the whole body; only the start of it comes.
      response.body().resize(*answer.cut_after);
      http::response_serializer<http::string_body> serializer{response};
      serializer.split(true);
      co_await http::async_write_header(stream, serializer, asio::use_awaitable);
      co_await asio::async_write(stream, asio::buffer(response.body()), asio::use_awaitable);
      close_transport(stream);
      break;
    }
    co_await http::async_write(stream, response, asio::use_awaitable);
    if (!request.keep_alive()) break;
  }
}

// A connection that ends, by the peer or on a bad request, ends quietly:
// that is how clients leave.
template <class Body>
void spawn_connection(asio::io_context& io, Body body) {
  asio::co_spawn(io, std::move(body), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
      platform::module_logger("testing.kube_api")->debug("connection ended: {}", e.what());
    } catch (const std::exception& e) {
      platform::module_logger("testing.kube_api")->warn("connection failed: {}", e.what());
    }
  });
}

}  // namespace

struct Server::Impl {
  Impl(TlsMaterial tls, Handler api_handler, Handler control_handler)
      : tls_context(ssl::context::tls_server),
        api(std::move(api_handler)),
        control(std::move(control_handler)) {
    tls_context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1);
    tls_context.use_certificate_chain(asio::buffer(tls.cert_pem));
    tls_context.use_private_key(asio::buffer(tls.key_pem), ssl::context::pem);
    tls_context.add_certificate_authority(asio::buffer(tls.client_ca_pem));
    // A client certificate is asked for and checked, but none is needed:
    // token users send none.
    tls_context.set_verify_mode(ssl::verify_peer);
  }

  asio::awaitable<void> accept_api() {
    for (;;) {
      tcp::socket socket = co_await api_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        ssl::stream<tcp::socket> stream(std::move(socket), tls_context);
        co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
        co_await exchange_loop(stream, api, peer_identity(stream.native_handle()), api_in_flight);
      });
    }
  }

  asio::awaitable<void> accept_proxy() {
    for (;;) {
      tcp::socket socket = co_await proxy_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        co_await tunnel(std::move(socket));
      });
    }
  }

  asio::awaitable<void> tunnel(tcp::socket client) {
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    co_await http::async_read(client, buffer, request, asio::use_awaitable);
    std::string target(request.target());
    {
      std::lock_guard lock(proxy_mutex);
      proxy_targets.push_back(target);
    }
    auto refuse = [&](http::status status) -> asio::awaitable<void> {
      http::response<http::empty_body> no{status, request.version()};
      no.keep_alive(false);
      co_await http::async_write(client, no, asio::use_awaitable);
    };
    auto colon = target.rfind(':');
    if (request.method() != http::verb::connect || colon == std::string::npos) {
      co_await refuse(http::status::method_not_allowed);
      co_return;
    }
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    boost::system::error_code bad;
    auto address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, bad);
    if (bad || !address.is_loopback()) {
      co_await refuse(http::status::forbidden);
      co_return;
    }
    tcp::socket upstream(io);
    co_await upstream.async_connect(
        {address, static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1)))},
        asio::use_awaitable);
    std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(client, asio::buffer(ok), asio::use_awaitable);
    if (buffer.size() > 0) co_await asio::async_write(upstream, buffer.data(), asio::use_awaitable);
    auto pump = [](tcp::socket& from, tcp::socket& to) -> asio::awaitable<void> {
      std::array<char, 16384> chunk;
      boost::system::error_code ec;
      for (;;) {
        auto [read_error, n] =
            co_await from.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (read_error) break;
        auto [write_error, written] = co_await asio::async_write(
            to, asio::buffer(chunk.data(), n), asio::as_tuple(asio::use_awaitable));
        if (write_error) break;
      }
      to.shutdown(tcp::socket::shutdown_send, ec);  // the other side may be gone already
    };
    co_await (pump(client, upstream) && pump(upstream, client));
  }

  asio::awaitable<void> accept_control() {
    for (;;) {
      tcp::socket socket = co_await control_acceptor.async_accept(asio::use_awaitable);
      spawn_connection(io, [this, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
        co_await exchange_loop(socket, control, std::nullopt, control_in_flight);
      });
    }
  }

  asio::io_context io;
  ssl::context tls_context;
  Handler api;
  Handler control;
  InFlight api_in_flight;
  InFlight control_in_flight;
  tcp::acceptor api_acceptor{io};
  tcp::acceptor control_acceptor{io};
  tcp::acceptor proxy_acceptor{io};
  std::mutex proxy_mutex;
  std::vector<std::string> proxy_targets;
  std::thread thread;
};

Server::Server(TlsMaterial tls, Handler api, Handler control)
    : impl_(std::make_unique<Impl>(std::move(tls), std::move(api), std::move(control))) {}

Server::~Server() { stop(); }

void Server::start() {
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  for (auto* acceptor : {&impl_->api_acceptor, &impl_->control_acceptor, &impl_->proxy_acceptor}) {
    acceptor->open(loopback.protocol());
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(loopback);
    acceptor->listen();
  }
  spawn_connection(impl_->io, impl_->accept_api());
  spawn_connection(impl_->io, impl_->accept_control());
  spawn_connection(impl_->io, impl_->accept_proxy());
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

void Server::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t Server::api_port() const { return impl_->api_acceptor.local_endpoint().port(); }
std::uint16_t Server::proxy_port() const { return impl_->proxy_acceptor.local_endpoint().port(); }
std::vector<std::string> Server::proxy_targets() const {
  std::lock_guard lock(impl_->proxy_mutex);
  return impl_->proxy_targets;
}
int Server::highest_in_flight() const { return impl_->api_in_flight.highest.load(); }
std::uint16_t Server::control_port() const {
  return impl_->control_acceptor.local_endpoint().port();
}

}  // namespace tidewharf::testing::kube_api
