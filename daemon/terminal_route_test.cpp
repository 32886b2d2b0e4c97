// The terminal route over the test engine, with a WebSocket client.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/router_test_support.hpp"
#include "daemon/stream_test_support.hpp"
#include "platform/base64.hpp"
#include "testing/websocket_client.hpp"

namespace tidewharf::daemon {
namespace {

using ::tidewharf::testing::WebSocketClient;
using nlohmann::json;

// Gives each test its own container, kept running by "sleep 300" so that shells can be started in
// it, and the helpers to open a terminal, type into it and collect what comes back.
class DaemonTerminal : public test_support::DaemonStreams {
 protected:
  void SetUp() override {
    test_support::DaemonStreams::SetUp();
    if (IsSkipped()) return;
    container_ = start_container(unique("terminal"), "sleep 300");
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skipped SetUp, when container_ is still empty. The
    // container goes before the base class is torn down.
    if (!container_.empty()) remove_container(container_);
    test_support::DaemonStreams::TearDown();
  }

  std::vector<std::pair<std::string, std::string>> headers(bool with_host = true) const {
    std::vector<std::pair<std::string, std::string>> h{{"Authorization", "Bearer s3cret"}};
    if (with_host) h.emplace_back("X-Tidewharf-Host", "LOCALHOST");
    return h;
  }
  std::string target(const std::string& query) const { return "/v1/container/terminal:session?" + query; }
  // `extra` is appended as it stands, so it must begin with '&', as in "&user=1234". The size of
  // 80 columns by 24 rows is what the resize test first reads back.
  std::string query_for(const std::string& container, const std::string& extra = "") const {
    return "containerId=" + container + "&shell=sh&cols=80&rows=24" + extra;
  }

  std::unique_ptr<WebSocketClient> open(const std::string& extra = "") {
    WebSocketClient::Refusal refusal;
    auto client = WebSocketClient::open(port_, target(query_for(container_, extra)), headers(), &refusal);
    // EXPECT does not stop the test, so a refused upgrade still returns null and the caller has to
    // assert the client before using it.
    EXPECT_NE(client, nullptr) << refusal.status << " " << refusal.body;
    return client;
  }

  // Input travels as base64 inside a JSON text message. The shell acts on whole lines, so `text`
  // needs its own "\n".
  static void type(WebSocketClient& client, const std::string& text) {
    client.send_text(json{{"type", "input"}, {"data", platform::encode_base64(text)}}.dump());
  }

  // The session's messages to its end: the decoded output, then each other
  // message as its JSON text, then "close".
  struct Transcript {
    std::string output;
    std::vector<std::string> rest;
  };
  // Reads to the end, or only until the output holds `until`.
  static Transcript transcript(WebSocketClient& client, const std::string& until = {}) {
    Transcript t;
    // The search covers all output gathered so far, so a marker split over two messages is still
    // found. Messages after the marker stay unread for the next call, and a session that ends
    // before the marker appears leaves through the break below.
    while (until.empty() || t.output.find(until) == std::string::npos) {
      const auto message = client.read();
      if (message.kind != "text") {
        t.rest.push_back(message.kind);
        break;
      }
      auto parsed = json::parse(message.data);
      if (parsed["type"] == "stdout" || parsed["type"] == "stderr") {
        // Undecodable data becomes a visible marker in the output, so the comparison fails with a
        // readable text instead of an exception.
        t.output += platform::decode_base64(parsed["data"].get<std::string>()).value_or("<bad base64>");
      } else {
        t.rest.push_back(message.data);
      }
    }
    return t;
  }

  std::size_t exec_count(const std::string& container) {
    auto reply = ::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + container + "/json");
    auto ids = json::parse(reply.body)["ExecIDs"];
    // ExecIDs is not an array when the container has no execs, which counts as 0.
    return ids.is_array() ? ids.size() : 0;
  }

  std::string container_;
};

TEST_F(DaemonTerminal, RunsTheShellToItsExit) {
  auto client = open();
  ASSERT_TRUE(client);
  // The terminal echoes the typed line, which contains h""i and not hi. Finding "hi" therefore
  // proves that the shell ran the command.
  type(*client, "echo h\"\"i; exit 3\n");
  Transcript t = transcript(*client);
  EXPECT_NE(t.output.find("hi"), std::string::npos) << t.output;
  EXPECT_EQ(t.rest, (std::vector<std::string>{R"({"type":"exit","code":3})", "close"}));
}

TEST_F(DaemonTerminal, ResizesAndRunsAsTheUser) {
  auto client = open("&user=1234");
  ASSERT_TRUE(client);
  type(*client, "stty size; id -u\n");
  // "1234" is not in the typed line, so it can only be the output of id -u, with the terminal's
  // "\r\n" line ending. Waiting for it makes sure that the first stty has run before the resize is
  // sent.
  Transcript before = transcript(*client, "1234\r\n");
  EXPECT_NE(before.output.find("24 80"), std::string::npos) << before.output;
  client->send_text(R"({"type":"resize","cols":100,"rows":30})");
  type(*client, "stty size; exit\n");
  Transcript t = transcript(*client);
  // stty prints rows before columns, so 100 columns by 30 rows reads "30 100".
  EXPECT_NE(t.output.find("30 100"), std::string::npos) << t.output;
  EXPECT_EQ(t.rest, (std::vector<std::string>{R"({"type":"exit","code":0})", "close"}));
}

TEST_F(DaemonTerminal, ClientFaultsEndTheSession) {
  // "bHM" has three characters, which is no multiple of four, hence the invalid length. 70000 is
  // above 65535, the largest u16. That message is 39 characters long, so column 39 is its closing
  // brace and not the end of the number.
  const std::pair<std::function<void(WebSocketClient&)>, std::string> cases[] = {
      {[](WebSocketClient& c) { c.send_binary("ls"); }, "binary websocket frames are not supported"},
      {[](WebSocketClient& c) { c.send_text(R"({"type":"input","data":"bHM"})"); }, "invalid length"},
      {[](WebSocketClient& c) { c.send_text(R"({"type":"resize","cols":70000,"rows":1})"); },
       "invalid value: integer `70000`, expected u16 at line 1 column 39"},
  };
  for (const auto& [send, message] : cases) {
    SCOPED_TRACE(message);
    // Each case needs a new session, since the fault before it has ended the last one.
    auto client = open();
    ASSERT_TRUE(client);
    send(*client);
    Transcript t = transcript(*client);
    // The messages are compared as text, so the order of keys counts. ordered_json keeps type,
    // code, message as written, where plain json would sort them by name.
    EXPECT_EQ(t.rest,
              (std::vector<std::string>{
                  nlohmann::ordered_json{{"type", "error"}, {"code", "session_io_error"}, {"message", message}}.dump(), "close"}));
  }
}

TEST_F(DaemonTerminal, OpeningFailuresAnswerInPlainHttp) {
  const std::string stopped = start_container(unique("terminal-stopped"), "true");
  // "true" exits at once, but the exec is only refused when the engine no longer reports the
  // container as running.
  ASSERT_TRUE(test_support::wait_until([&] {
    auto reply = ::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + stopped + "/json");
    return !json::parse(reply.body)["State"]["Running"].get<bool>();
  }));
  struct Case {
    std::string name;
    std::string query;
    bool host;
    unsigned status;
    // Only the start of the body is compared, which leaves the engine's own wording for a stopped
    // container open.
    std::string body_start;
  };
  const Case cases[] = {
      {"missing container", query_for("tw-no-such-container"), true, 404,
       R"({"error":{"code":"container_not_found","message":"No such container: tw-no-such-container"})"},
      {"stopped container", query_for(stopped), true, 500, R"({"error":{"code":"exec_create_failed","message":)"},
      {"no cols", "containerId=" + container_ + "&shell=sh&rows=24", true, 400,
       "Failed to deserialize query string: missing field `cols`"},
      {"no host header", query_for(container_), false, 404, R"({"error":"unknown host"})"},
  };
  const std::size_t execs = exec_count(container_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebSocketClient::Refusal refusal;
    auto client = WebSocketClient::open(port_, target(c.query), headers(c.host), &refusal);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(refusal.status, c.status);
    EXPECT_EQ(refusal.body.substr(0, c.body_start.size()), c.body_start) << refusal.body;
  }
  // Two of the cases name the running container, one without cols and one without the host header.
  // An unchanged count shows that they were refused before an exec was created.
  EXPECT_EQ(exec_count(container_), execs);
  remove_container(stopped);
}

TEST_F(DaemonTerminal, RequestsThatAreNoUpgradeAreRefused) {
  // The query "cols=x" would not read either, so the answer about the Connection header shows that
  // the upgrade check comes first.
  auto plain = test_support::exchange(port_, boost::beast::http::verb::get, target("cols=x"), headers());
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(plain.body, "Connection header did not include 'upgrade'");
  auto post = call(target(query_for(container_)), "{}", {{"X-Tidewharf-Host", "LOCALHOST"}});
  EXPECT_EQ(post.status, 405);

  // An HTTP/1.0 connection cannot switch protocols.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port_});
  // Written out by hand to put HTTP/1.0 in the request line; the headers are otherwise those of a
  // proper upgrade, so the version alone causes the 426.
  const std::string request = "GET " + target(query_for(container_)) +
                              " HTTP/1.0\r\nAuthorization: Bearer s3cret\r\nX-Tidewharf-Host: LOCALHOST\r\n"
                              "Connection: upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
                              "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  boost::beast::flat_buffer buffer;
  boost::beast::http::response<boost::beast::http::string_body> answer;
  boost::beast::http::read(socket, buffer, answer);
  EXPECT_EQ(answer.result_int(), 426u);
}

// A stopping server ends an open terminal with a close frame, and stops.
TEST_F(DaemonTerminal, ServerStopClosesTheTerminal) {
  auto client = open();
  ASSERT_TRUE(client);
  // The stop runs on a second thread because this one has to go on reading until the close frame
  // arrives.
  std::thread stopper([this] { EXPECT_TRUE(stop_server()); });
  Transcript t = transcript(*client);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the process.
  stopper.join();
  ASSERT_FALSE(t.rest.empty());
  EXPECT_EQ(t.rest.back(), "close");
}

}  // namespace
}  // namespace tidewharf::daemon
