// The proxy's bounds against the running proxy with real sockets: what a
// client that sends no head can hold on it, on either address, and what
// it must never cut.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/raw_connection.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

using namespace test_support;
using ::tidewharf::testing::RawConnection;

constexpr const char* kAddresses[] = {"127.0.0.1", "::1"};
constexpr std::string_view kRecordRequest = "GET / HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\n\r\n";

// The answer of the record backend to a request without a body.
bool record_answer(const std::string& got) { return got.ends_with("\r\n\r\n0"); }

// Silent, trickling a head a byte at a time well within the bound each
// time, or idle after a proxied answer: on either address the proxy closes
// such a connection once its head has taken longer than the bound.
TEST(LocalDomainProxyBounds, ConnectionsWithoutAHeadAreClosedAfterTheBound) {
  testing::TempDir dir;
  Backend record("record", (dir / "requests").string());
  const auto bound = std::chrono::milliseconds(500);
  ProxyRun run({ready_domain("rec", "rec")}, {.head = bound});
  run.inspector().set("rec", published_on(record.port()));
  const std::string head(kRecordRequest);
  for (const char* address : kAddresses) {
    for (const char* what : {"silent", "trickled", "idle after an answer"}) {
      SCOPED_TRACE(std::string(address) + ", " + what);
      RawConnection client(run.port(), address);
      if (std::string_view(what) == "idle after an answer") {
        client.send(kRecordRequest);
        ASSERT_TRUE(record_answer(client.read(std::chrono::seconds(10), record_answer)));
      }
      const auto start = std::chrono::steady_clock::now();
      std::string got;
      for (std::size_t i = 0; std::string_view(what) == "trickled" && i < head.size() && !client.closed(); ++i) {
        client.send(head.substr(i, 1));
        got += client.read(std::chrono::milliseconds(200));
      }
      if (!client.closed()) got += client.read(std::chrono::seconds(10));
      EXPECT_TRUE(client.closed());
      EXPECT_EQ(got, "");
      EXPECT_GE(std::chrono::steady_clock::now() - start, bound - std::chrono::milliseconds(50));
    }
  }
}

// Opens `count` connections that send nothing (every third half a head),
// alternating between the two addresses.
std::vector<std::unique_ptr<RawConnection>> crowd(std::uint16_t port, std::size_t count) {
  std::vector<std::unique_ptr<RawConnection>> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(std::make_unique<RawConnection>(port, kAddresses[i % 2]));
    if (i % 3 == 0) out.back()->send("GET / HTTP/1.1\r\nHost: rec");
  }
  return out;
}

// Connections that send no head, on both addresses, count against one cap
// for the proxy: past it each new one closes the oldest, and a request
// through the proxy is answered on either address.
TEST(LocalDomainProxyBounds, ConnectionsPastTheCapOnBothAddressesLeaveAProxiedRequestAnswered) {
  testing::TempDir dir;
  Backend record("record", (dir / "requests").string());
  ProxyRun run({ready_domain("rec", "rec")}, {.head = std::chrono::seconds(30), .pending_connections = 8});
  run.inspector().set("rec", published_on(record.port()));
  auto strangers = crowd(run.port(), 40);
  for (const char* address : kAddresses) {
    RawConnection caller(run.port(), address);
    caller.send(kRecordRequest);
    EXPECT_TRUE(record_answer(caller.read(std::chrono::seconds(10), record_answer))) << address;
  }
  EXPECT_GE(::tidewharf::testing::closed_of(strangers, 8, std::chrono::seconds(5)), strangers.size() - 8);
}

// A WebSocket and a download whose bytes come further apart than the bound
// are exchanges under way: neither the bound nor a crowd past the cap
// (which closes the oldest connections waiting for a head, and the two are
// older than all of them) cuts them.
TEST(LocalDomainProxyBounds, AProxiedWebSocketAndASlowDownloadOutliveTheBoundAndTheCap) {
  testing::TempDir dir;
  Backend echo("ws-echo");
  Backend drip("drip");
  ProxyRun run({ready_domain("ws", "ws"), ready_domain("drip", "drip")},
               {.head = std::chrono::milliseconds(500), .pending_connections = 4});
  run.inspector().set("ws", published_on(echo.port()));
  run.inspector().set("drip", published_on(drip.port()));
  const auto ready = dir / "ready";
  auto socket_client = std::async(std::launch::async, [&] {
    return python_run(dir, "import time, websocket\n"
                           "ws = websocket.create_connection('ws://127.0.0.1:" + std::to_string(run.port()) +
                               "/', host='ws.tidewharf.localhost', timeout=8)\n"
                               "print(ws.recv(), flush=True)\n"
                               "open('" + ready.string() + "', 'w').close()\n"
                               "time.sleep(1.5)\n"
                               "ws.send('after')\n"
                               "print(ws.recv(), flush=True)\n");
  });
  RawConnection download(run.port(), "::1");
  const auto start = std::chrono::steady_clock::now();
  download.send("GET / HTTP/1.1\r\nHost: drip.tidewharf.localhost\r\n\r\n");
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(ready); }));
  auto strangers = crowd(run.port(), 20);

  EXPECT_EQ(socket_client.get(), "hello\nafter\n");
  const std::string got = download.read(std::chrono::seconds(10), [](const std::string& got) {
    return got.ends_with("drip");
  });
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  EXPECT_TRUE(got.ends_with("\r\n\r\ndrip")) << got;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
