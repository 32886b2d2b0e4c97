#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

using namespace test_support;

// Sends an upgrade request on a raw socket and returns the answer's head.
constexpr const char* kRawUpgradeClient = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", PORT))
s.sendall(b"GET /t HTTP/1.1\r\nHost: NAME\r\nConnection: Upgrade\r\nUpgrade: test\r\n\r\n")
buf = b""
while b"\r\n\r\n" not in buf:
    buf += s.recv(4096)
head, rest = buf.split(b"\r\n\r\n", 1)
print(head.split(b"\r\n")[0].decode())
)";

std::string raw_client(std::uint16_t port, const std::string& name, const std::string& tail) {
  std::string script = kRawUpgradeClient;
  script.replace(script.find("PORT"), 4, std::to_string(port));
  script.replace(script.find("NAME"), 4, name);
  return script + tail;
}

TEST(LocalDomainProxyUpgrade, WebSocketFramesFlowBothWays) {
  testing::TempDir dir;
  Backend echo("ws-echo");
  ProxyRun run({ready_domain("ws", "ws")});
  run.inspector().set("ws", published_on(echo.port()));
  // The backend's first frame rides in the same write as its 101.
  const std::string out = python_run(dir, R"(
import websocket
ws = websocket.create_connection("ws://127.0.0.1:)" + std::to_string(run.port()) + R"(/socket?x=1",
                                 host="ws.tidewharf.localhost", timeout=5)
print(ws.recv())
for text in ["one", "two" * 5000]:
    ws.send(text)
    print(len(ws.recv()))
ws.close()
print("closed")
)");
  EXPECT_EQ(out, "hello\n3\n15000\nclosed\n");
}

TEST(LocalDomainProxyUpgrade, HalfClosesPassThroughInBothDirections) {
  testing::TempDir dir;
  Backend backend_first("half-close", (dir / "after").string());
  Backend client_first("reply-after-eof");
  ProxyRun run({ready_domain("bf", "bf"), ready_domain("cf", "cf")});
  run.inspector().set("bf", published_on(backend_first.port()));
  run.inspector().set("cf", published_on(client_first.port()));

  // The backend ends its side first: the client reads the end, and what it
  // still sends reaches the backend.
  EXPECT_EQ(python_run(dir, raw_client(run.port(), "bf.tidewharf.localhost", R"(
while rest or True:
    data = s.recv(4096)
    if not data:
        break
print("eof")
s.sendall(b"after-eof")
s.shutdown(socket.SHUT_WR)
print(len(s.recv(4096)))
)")),
            "HTTP/1.1 101 Switching Protocols\neof\n0\n");
  // The proxy closes the client once both ends are relayed, which can be
  // before the backend has read the last bytes and written them down.
  std::string after;
  const bool arrived = testing::eventually([&] {
    if (std::filesystem::exists(dir / "after")) after = testing::read_file(dir / "after");
    return after == "after-eof";
  });
  EXPECT_TRUE(arrived) << after;

  // The client ends its side first: the backend still answers.
  EXPECT_EQ(python_run(dir, raw_client(run.port(), "cf.tidewharf.localhost", R"(
s.sendall(rest + b"abc")
s.shutdown(socket.SHUT_WR)
out = b""
while True:
    data = s.recv(4096)
    if not data:
        break
    out += data
print(out.decode())
)")),
            "HTTP/1.1 101 Switching Protocols\ncba\n");
}

TEST(LocalDomainProxyUpgrade, UpgradeAnsweredOtherwiseIsPassedOn) {
  testing::TempDir dir;
  Backend record("record", (dir / "requests").string());
  ProxyRun run({ready_domain("rec", "rec")});
  run.inspector().set("rec", published_on(record.port()));
  EXPECT_EQ(python_run(dir, raw_client(run.port(), "rec.tidewharf.localhost", R"(
while not rest:
    rest += s.recv(4096)
print(rest.decode())
)")),
            "HTTP/1.1 200 OK\n0\n");
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
