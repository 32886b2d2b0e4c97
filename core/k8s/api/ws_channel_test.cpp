#include "core/k8s/api/ws_channel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/kube_api/standin_client.hpp"

namespace tidewharf::core::k8s::api {
namespace {

namespace asio = boost::asio;
using ::testing::HasSubstr;

class ChannelSessions : public tidewharf::testing::kube_api::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    standin().seed(nlohmann::json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web","namespace":"default"},
      "spec":{"containers":[{"name":"main","image":"busybox"}]},"status":{"phase":"Running"}})"));
  }
  void TearDown() override { EXPECT_EQ(open_channel_sessions(), 0u); }

  // Everything the exec writes, then its end.
  static asio::awaitable<std::pair<std::string, std::optional<std::string>>> drain(ExecSession& exec) {
    std::string out;
    char buffer[4096];
    while (std::size_t n = co_await exec.read_some(asio::buffer(buffer))) out.append(buffer, n);
    co_return std::make_pair(out, co_await exec.finished());
  }

  std::pair<std::string, std::optional<std::string>> run_exec(std::vector<std::string> command, bool tty,
                                                              std::string input, bool resize = false) {
    auto c = client();
    auto body = [](KubeClient c, std::vector<std::string> command, bool tty, std::string input,
                   bool resize) -> asio::awaitable<std::pair<std::string, std::optional<std::string>>> {
      ExecOptions options{"main", std::move(command), tty};
      ExecSession exec = co_await ExecSession::open(c, "default", "web", std::move(options));
      if (resize) co_await exec.resize(100, 40);
      co_await exec.write_stdin(input);
      co_return co_await drain(exec);
    };
    return run(body(c, std::move(command), tty, std::move(input), resize));
  }
};

TEST_F(ChannelSessions, ExecCarriesInputOutputResizeAndTheEnd) {
  auto [echo, echo_end] = run_exec({"sh", "-c", "read l; echo got $l; exit 3"}, false, "hello\n");
  EXPECT_EQ(echo, "got hello\n");
  EXPECT_EQ(echo_end, std::nullopt);  // a non-zero exit is a clean end

  auto [size, size_end] = run_exec({"sh", "-c", "read x; stty size"}, true, "go\n", true);
  EXPECT_THAT(size, HasSubstr("40 100"));
  EXPECT_EQ(size_end, std::nullopt);

  auto [missing, missing_end] = run_exec({"no-such-shell"}, true, "");
  EXPECT_EQ(missing, "");
  ASSERT_TRUE(missing_end);
  EXPECT_THAT(*missing_end, HasSubstr("executable file not found in $PATH"));
}

TEST_F(ChannelSessions, ExecStatusTexts) {
  EXPECT_EQ(exec_status_error(R"({"status":"Success"})"), std::nullopt);
  EXPECT_EQ(exec_status_error(R"({"status":"Failure","reason":"NonZeroExitCode","message":"x"})"), std::nullopt);
  EXPECT_EQ(exec_status_error(R"({"status":"Failure","reason":"InternalError","message":"boom"})"), "boom");
  EXPECT_EQ(exec_status_error("not json"), "not json");
}

TEST_F(ChannelSessions, PortForwardBridgesAndReportsTheErrorChannel) {
  // Made first: run() returns only once the context has no work left.
  auto c = client();
  asio::ip::tcp::acceptor backend(io_, {asio::ip::address_v4::loopback(), 0});
  const auto backend_port = backend.local_endpoint().port();
  standin().api().forward_port("default", "web", 8080, backend_port);
  // The backend answers "pong:" and what it read, then closes.
  auto serve = [](asio::ip::tcp::acceptor& backend) -> asio::awaitable<void> {
    auto socket = co_await backend.async_accept(asio::use_awaitable);
    char buffer[4];
    co_await asio::async_read(socket, asio::buffer(buffer), asio::use_awaitable);
    std::string reply = "pong:" + std::string(buffer, 4);
    co_await asio::async_write(socket, asio::buffer(reply), asio::use_awaitable);
  };
  asio::co_spawn(io_, serve(backend), asio::detached);
  auto body = [](KubeClient c) -> asio::awaitable<std::string> {
    PortForwardStream stream = co_await PortForwardStream::open(c, "default", "web", 8080);
    co_await stream.write("ping");
    std::string got;
    char buffer[64];
    // The pod side closing ends the stream.
    while (std::size_t n = co_await stream.read_some(asio::buffer(buffer))) got.append(buffer, n);
    co_await stream.close();
    co_return got;
  };
  EXPECT_EQ(run(body(c)), "pong:ping");

  // Nothing listens behind 8081: the error channel's text fails the read.
  auto refused = [](KubeClient c) -> asio::awaitable<std::string> {
    PortForwardStream stream = co_await PortForwardStream::open(c, "default", "web", 1);
    char buffer[64];
    try {
      co_await stream.read_some(asio::buffer(buffer));
    } catch (const ChannelIoError& e) {
      co_return e.what();
    }
    co_return "no error";
  };
  EXPECT_THAT(run(refused(c)), HasSubstr("error forwarding port 1"));
}

TEST_F(ChannelSessions, ARefusedUpgradeKeepsItsStatus) {
  tidewharf::testing::kube_api::Fault fault;
  fault.path = "/api/v1/namespaces/default/pods/web/exec";
  fault.status = 404;
  fault.message = "page missing";
  standin().add_fault(fault);
  auto open = [](KubeClient c) -> asio::awaitable<int> {
    ExecOptions options{"main", {"sh"}, true};
    co_await ExecSession::open(c, "default", "web", std::move(options));
    co_return 0;
  };
  EXPECT_EQ(error_of(open(client())).http_code(), 404u);
  // A pod that is not there: the server's own 404.
  auto missing = [](KubeClient c) -> asio::awaitable<int> {
    co_await PortForwardStream::open(c, "default", "gone", 80);
    co_return 0;
  };
  EXPECT_EQ(error_of(missing(client())).http_code(), 404u);
}

}  // namespace
}  // namespace tidewharf::core::k8s::api
