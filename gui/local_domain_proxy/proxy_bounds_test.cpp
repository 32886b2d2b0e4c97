// The proxy's bounds against the running proxy with real sockets: what a
// client that sends no head can hold on it, on either address, what its
// descriptor budget lets all its connections hold, and what it must never
// cut.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/client.hpp"
#include "core/rpc/descriptor_budget.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/compose_docker.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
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

// The budget of the limit in force: a quarter of it, within its floor and
// its cap.
TEST(LocalDomainProxyBounds, TheDescriptorBudgetIsAQuarterOfTheLimitWithinItsFloorAndCap) {
  EXPECT_EQ(proxy_descriptor_budget(0), kProxyDescriptorBudgetFloor);
  EXPECT_EQ(proxy_descriptor_budget(67), kProxyDescriptorBudgetFloor);
  EXPECT_EQ(proxy_descriptor_budget(68), 17u);
  EXPECT_EQ(proxy_descriptor_budget(256), 64u);
  EXPECT_EQ(proxy_descriptor_budget(1023), 255u);
  EXPECT_EQ(proxy_descriptor_budget(1024), 256u);
  EXPECT_EQ(proxy_descriptor_budget(16384), kProxyDescriptorBudgetCap);
  EXPECT_EQ(proxy_descriptor_budget(16387), kProxyDescriptorBudgetCap);
  EXPECT_EQ(proxy_descriptor_budget(std::numeric_limits<std::size_t>::max()), kProxyDescriptorBudgetCap);
  EXPECT_EQ(kProxyDescriptorBudgetFloor, 16u);
  EXPECT_EQ(kProxyDescriptorBudgetCap, 4096u);
}

// Without a budget of its own a proxy takes it from the limit in force when
// it starts, each connection taking two descriptors of it.
TEST(LocalDomainProxyBounds, AProxyTakesItsBudgetFromTheLimitInForceAtItsStart) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 1024) GTEST_SKIP() << "a hard limit below 1,024";
  rlimit lowered = before;
  lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::shared_ptr<core::rpc::DescriptorBudget> budget;
  {
    ProxyRun run({ready_domain("rec", "rec")});
    ASSERT_TRUE(run.state().server);
    budget = run.state().server->budget;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(budget->size(), 256u);
  EXPECT_EQ(budget->per_connection(), kProxyConnectionDescriptors);
  EXPECT_EQ(kProxyConnectionDescriptors, 2u);
}

constexpr std::string_view kUpgradeRequest =
    "GET / HTTP/1.1\r\nHost: ws.tidewharf.localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// The ws-echo backend's 101 has come, with its first frame.
bool upgraded_answer(const std::string& got) { return got.ends_with("hello"); }

// A masked text frame of `text` (under 126 bytes), as a client sends it.
std::string client_frame(std::string_view text) {
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  std::string frame{static_cast<char>(0x81), static_cast<char>(0x80 | text.size())};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return frame;
}

// The backend's echo of it, unmasked.
std::string echoed_frame(std::string_view text) {
  return std::string{static_cast<char>(0x81), static_cast<char>(text.size())} + std::string(text);
}

// Sends a frame on an upgraded connection and whether its echo came back.
bool echoes(RawConnection& socket, std::string_view text) {
  socket.send(client_frame(text));
  const std::string want = echoed_frame(text);
  return socket.read(std::chrono::seconds(5), [&](const std::string& got) { return got.size() >= want.size(); }) ==
         want;
}

// The descriptors a proxy with these connections holds: two for each.
constexpr std::size_t held_by(std::size_t connections) { return 2 * connections; }

// At its budget the proxy accepts nothing more, on either address: a
// request waits in the listener's queue, unanswered and not closed, while
// the WebSockets and the slow download under way go on; each time a
// WebSocket ends (its client closes it) one waiting request is accepted
// and answered, and the others still echo.
TEST(LocalDomainProxyBounds, AtTheBudgetAcceptingPausesUntilAConnectionEndsAndNothingUnderWayIsCut) {
  testing::TempDir dir;
  Backend echo("ws-echo");
  Backend drip("drip");
  Backend record("record", (dir / "requests").string());
  // Room for four connections.
  ProxyRun run({ready_domain("ws", "ws"), ready_domain("drip", "drip"), ready_domain("rec", "rec")},
               {.head = std::chrono::seconds(30)}, 8);
  run.inspector().set("ws", published_on(echo.port()));
  run.inspector().set("drip", published_on(drip.port()));
  run.inspector().set("rec", published_on(record.port()));

  std::vector<std::unique_ptr<RawConnection>> sockets;
  for (const char* address : {"127.0.0.1", "127.0.0.1", "::1"}) {
    sockets.push_back(std::make_unique<RawConnection>(run.port(), address));
    sockets.back()->send(kUpgradeRequest);
    ASSERT_TRUE(upgraded_answer(sockets.back()->read(std::chrono::seconds(5), upgraded_answer))) << address;
  }
  // Its answer begins at once and ends 2.8 s later; the budget has no room
  // for a pipe: it is copied.
  RawConnection download(run.port());
  download.send("GET / HTTP/1.1\r\nHost: drip.tidewharf.localhost\r\n\r\n");
  ASSERT_EQ(download.read(std::chrono::seconds(5), [](const std::string& got) { return got.ends_with("\r\n\r\n"); }),
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(run.descriptors_in_use(), 8u);

  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (const char* address : kAddresses) {
    waiting.push_back(std::make_unique<RawConnection>(run.port(), address));
    waiting.back()->send(kRecordRequest);
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_EQ(waiting[i]->read(std::chrono::milliseconds(700)), "") << kAddresses[i];
    EXPECT_FALSE(waiting[i]->closed()) << kAddresses[i];
  }
  EXPECT_EQ(run.descriptors_in_use(), 8u);

  // One room: one of the two is served (whichever listener waited first),
  // then the other at the next.
  sockets[0]->close();
  std::vector<std::string> answers(2);
  const auto answered = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      answers[i] += waiting[i]->read(std::chrono::milliseconds(20));
      n += record_answer(answers[i]);
    }
    return n;
  };
  EXPECT_TRUE(testing::eventually([&] { return answered() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(answered(), 1u);
  sockets[1]->close();
  EXPECT_TRUE(testing::eventually([&] { return answered() == 2; }));
  EXPECT_TRUE(echoes(*sockets[2], "still there"));
  const std::string got = download.read(std::chrono::seconds(10), [](const std::string& got) {
    return got.ends_with("drip");
  });
  EXPECT_EQ(got, "drip");
}

// A client that goes away (resets its connection, as one that gives up or
// is killed does) while its backend has not answered ends its exchange at
// once: its part of the budget goes back and a request waiting in the
// listener's queue gets in, with no warning and no answer for the client
// that left. One that only ends its sending side is still waited on: it
// may read the answer yet.
TEST(LocalDomainProxyBounds, AnExchangeWhoseClientLeavesBeforeItsAnswerEndsAtOnce) {
  testing::TempDir dir;
  Backend slow("slow");
  Backend record("record", (dir / "requests").string());
  ProxyRun run({ready_domain("slow", "slow"), ready_domain("rec", "rec")}, {.head = std::chrono::seconds(30)}, 8);
  run.inspector().set("slow", published_on(slow.port()));
  run.inspector().set("rec", published_on(record.port()));
  ProxyWarnings warnings;
  std::vector<std::unique_ptr<RawConnection>> held;
  for (const char* address : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "::1"}) {
    held.push_back(std::make_unique<RawConnection>(run.port(), address));
    held.back()->send("GET / HTTP/1.1\r\nHost: slow.tidewharf.localhost\r\n\r\n");
  }
  EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == 8; }));
  RawConnection waiting(run.port());
  waiting.send(kRecordRequest);
  held[0]->shutdown_send();
  EXPECT_EQ(waiting.read(std::chrono::milliseconds(700)), "");
  EXPECT_FALSE(waiting.closed());
  held[1]->reset();
  EXPECT_TRUE(record_answer(waiting.read(std::chrono::seconds(10), record_answer)));
  for (std::size_t i : {0, 2, 3}) {
    EXPECT_EQ(held[i]->read(std::chrono::milliseconds(100)), "") << i;
    EXPECT_FALSE(held[i]->closed()) << i;
  }
  EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

// How a client leaves an exchange under way.
enum class Leaving { Resets, EndsItsSendingSide, EndsItsSendingSideThenResets };

struct Departure {
  const char* phase;
  const char* backend;  // its proxy_backend.py mode
  const char* label;    // the Local Domain the request names
  std::string request;
  std::size_t budget;
  // What the client has read when it leaves; without it, it leaves once the
  // backend has the request's head.
  std::function<bool(const std::string&)> read_first;
  // The descriptors the exchange holds meanwhile: two more while its
  // answer goes through a splice pipe.
  std::size_t held;
  Leaving leaving;
  // The client first sends for as long as the way to a backend that reads
  // nothing takes more.
  bool fills_the_way = false;
};

// A client that leaves in a phase in which nothing reads from its
// connection (its body still coming, a quiet answer being spliced, copied
// or passed on chunk by chunk, a WebSocket it has ended its side of, or
// one whose bytes wait for a backend that stopped reading) ends its
// exchange at once: the backend's connection is closed and the budget is
// whole again, long before the backend would have let go, with no warning
// and no answer. Ending its sending side ends a request whose body is not
// whole; a WebSocket's half-close alone ends nothing.
TEST(LocalDomainProxyBounds, AnExchangeWhoseClientLeavesInAnyPhaseEndsAtOnce) {
  const auto head_read = [](const std::string& got) { return got.ends_with("\r\n\r\n"); };
  const auto chunk_read = [](const std::string& got) { return got.ends_with("tick\r\n"); };
  const std::string unfinished_upload =
      "POST /up HTTP/1.1\r\nHost: gone.tidewharf.localhost\r\nContent-Length: 1000000\r\n\r\n0123456789";
  const std::string get = "GET /events HTTP/1.1\r\nHost: gone.tidewharf.localhost\r\n\r\n";
  const std::string upgrade(kUpgradeRequest);
  const std::vector<Departure> cases = {
      {"its body still coming, reset", "slow", "gone", unfinished_upload, 64, {}, held_by(1), Leaving::Resets},
      {"its body still coming, its sending side ended", "slow", "gone", unfinished_upload, 64, {}, held_by(1),
       Leaving::EndsItsSendingSide},
      {"a quiet answer of no length, spliced", "quiet-stream", "gone", get, 64, head_read, held_by(1) + 2,
       Leaving::Resets},
      {"a quiet answer of no length, copied", "quiet-stream", "gone", get, held_by(1), head_read, held_by(1),
       Leaving::Resets},
      {"a quiet chunked answer", "quiet-chunked", "gone", get, 64, chunk_read, held_by(1), Leaving::Resets},
      {"a WebSocket whose client ended its sending side", "quiet-upgrade", "ws", upgrade, 64, head_read, held_by(1),
       Leaving::EndsItsSendingSideThenResets},
      {"a WebSocket whose backend stopped reading", "deaf-upgrade", "ws", upgrade, 64, head_read, held_by(1),
       Leaving::Resets, true},
  };
  for (const Departure& c : cases) {
    SCOPED_TRACE(c.phase);
    testing::TempDir dir;
    const auto heads = dir / "heads";
    Backend backend(c.backend, heads.string());
    ProxyRun run({ready_domain(c.label, c.label)}, {.head = std::chrono::seconds(30)}, c.budget);
    run.inspector().set(c.label, published_on(backend.port()));
    ProxyWarnings warnings;
    RawConnection client(run.port());
    client.send(c.request);
    if (c.read_first) {
      ASSERT_TRUE(c.read_first(client.read(std::chrono::seconds(5), c.read_first)));
    } else {
      ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(heads); }));
    }
    EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == c.held; }));
    if (c.fills_the_way) {
      EXPECT_GT(client.fill('x'), 0u);
      EXPECT_EQ(run.descriptors_in_use(), c.held);
    }
    if (c.leaving != Leaving::Resets) client.shutdown_send();
    if (c.leaving == Leaving::EndsItsSendingSideThenResets) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(run.descriptors_in_use(), c.held);
    }
    if (c.leaving != Leaving::EndsItsSendingSide) client.reset();
    // Its backend would hold it for a minute.
    EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == 0; }, std::chrono::seconds(5)));
    if (c.leaving == Leaving::EndsItsSendingSide) {
      EXPECT_EQ(client.read(std::chrono::seconds(5)), "");
      EXPECT_TRUE(client.closed());
    }
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
  }
}

// A client that leaves while its exchange waits before a backend has
// anything of it ends the exchange at once too: whether the container's
// look-up waits on an engine that never answers (one that was stopped), or
// the backend's connect on a backend whose listen queue is full, which
// the system would retry for about two minutes. The budget is whole again,
// with no warning and no answer.
TEST(LocalDomainProxyBounds, AnExchangeWhoseClientLeavesBeforeItsBackendIsReachedEndsAtOnce) {
  const std::string get = "GET / HTTP/1.1\r\nHost: gone.tidewharf.localhost\r\n\r\n";
  for (const char* phase : {"its container's look-up", "its backend's connect"}) {
    SCOPED_TRACE(phase);
    const bool looking_up = std::string_view(phase) == "its container's look-up";
    testing::SilentListener engine;
    testing::FullListenQueue backend;
    ProxyRun run({ready_domain("gone", "gone")}, {.head = std::chrono::seconds(30)}, 64);
    std::function<bool()> waiting;
    if (looking_up) {
      run.use_inspector(std::make_shared<EngineContainerInspector>(
          std::make_shared<core::engine::EngineClient>(core::engine::EngineEndpoint::tcp("127.0.0.1", engine.port()))));
      waiting = [&] { return testing::listen_queue_length(engine.port()) > 0; };
    } else {
      run.inspector().set("gone", published_on(backend.port()));
      waiting = [&] { return testing::connect_pending_to(backend.port()); };
    }
    ProxyWarnings warnings;
    RawConnection client(run.port());
    client.send(get);
    ASSERT_TRUE(testing::eventually(waiting));
    EXPECT_EQ(run.descriptors_in_use(), held_by(1));
    client.reset();
    EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == 0; }, std::chrono::seconds(5)));
    if (!looking_up) {
      EXPECT_FALSE(testing::connect_pending_to(backend.port()));
    }
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
  }
}

// An exchange that is only slow, or whose client ends its sending side
// after its whole request, is never cut: a 256 KiB upload sent over 4 s,
// an upload followed by the end of the client's sending side, and a
// download whose bytes come 0.7 s apart to a client that has ended its
// sending side all get their whole answers.
TEST(LocalDomainProxyBounds, AnExchangeWhoseClientIsSlowOrHalfClosedAfterItsRequestGetsItsAnswer) {
  struct KeptExchange {
    const char* what;
    std::string head;
    std::size_t pieces;  // of the body, 16 KiB each, 250 ms apart
    bool half_close;     // the client ends its sending side after its request
    std::string answer_end;
  };
  const std::vector<KeptExchange> cases = {
      {"a slow upload",
       "POST /up HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nContent-Length: 262144\r\n\r\n", 16, false,
       "\r\n\r\n262144"},
      {"an upload, then the end of its sending side",
       "POST /up HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nContent-Length: 16384\r\n\r\n", 1, true,
       "\r\n\r\n16384"},
      {"a slow download after the end of its sending side", "GET / HTTP/1.1\r\nHost: drip.tidewharf.localhost\r\n\r\n",
       0, true, "\r\n\r\ndrip"},
  };
  testing::TempDir dir;
  Backend record("record", (dir / "requests").string());
  Backend drip("drip");
  ProxyRun run({ready_domain("rec", "rec"), ready_domain("drip", "drip")}, {.head = std::chrono::seconds(30)});
  run.inspector().set("rec", published_on(record.port()));
  run.inspector().set("drip", published_on(drip.port()));
  ProxyWarnings warnings;
  const std::string piece(16 * 1024, 'u');
  for (const KeptExchange& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection client(run.port());
    client.send(c.head);
    for (std::size_t i = 0; i < c.pieces; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      client.send(piece);
    }
    if (c.half_close) client.shutdown_send();
    const std::string got = client.read(std::chrono::seconds(10), RawConnection::whole_answer);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    EXPECT_TRUE(got.ends_with(c.answer_end)) << got;
  }
  EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

// The CPU time this process (the proxy's thread among its threads) has
// used so far.
std::chrono::microseconds cpu_used() {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
}

// Urgent data is no sign of a client gone: an exchange whose client sends
// a byte of it while its answer is slow gets its whole answer, and the
// proxy does not spin on it meanwhile (the answer takes 2.8 s; a busy
// proxy would use about as much CPU time).
TEST(LocalDomainProxyBounds, UrgentDataFromAClientNeitherEndsNorSpinsItsExchange) {
  testing::TempDir dir;
  Backend drip("drip");
  ProxyRun run({ready_domain("drip", "drip")}, {.head = std::chrono::seconds(30)});
  run.inspector().set("drip", published_on(drip.port()));
  std::string client = R"(
import socket
s = socket.create_connection(("127.0.0.1", PORT))
s.sendall(b"GET / HTTP/1.1\r\nHost: drip.tidewharf.localhost\r\n\r\n")
s.send(b"!", socket.MSG_OOB)
got = b""
while not got.endswith(b"drip"):
    data = s.recv(4096)
    if not data:
        break
    got += data
print(got.split(b"\r\n")[0].decode(), got[-4:].decode())
)";
  client.replace(client.find("PORT"), 4, std::to_string(run.port()));
  const auto before = cpu_used();
  const std::string out = python_run(dir, client);
  const auto used = cpu_used() - before;
  EXPECT_EQ(out, "HTTP/1.1 200 OK drip\n");
  EXPECT_LT(used, std::chrono::seconds(1));
}

// After a 101 the proxy's connection task ends (it answers TakenOver) but
// the pair's two descriptors stay counted as long as the bridge holds the
// two sockets, and are given back once it has closed them.
TEST(LocalDomainProxyBounds, AnUpgradedPairHoldsItsPartOfTheBudgetAsLongAsTheBridge) {
  Backend echo("ws-echo");
  ProxyRun run({ready_domain("ws", "ws")}, {}, 64);
  run.inspector().set("ws", published_on(echo.port()));
  EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == held_by(0); }));
  RawConnection socket(run.port());
  socket.send(kUpgradeRequest);
  ASSERT_TRUE(upgraded_answer(socket.read(std::chrono::seconds(5), upgraded_answer)));
  EXPECT_TRUE(echoes(socket, "one"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(run.descriptors_in_use(), held_by(1));
  EXPECT_TRUE(echoes(socket, "two"));
  socket.close();
  EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == held_by(0); }));
}

// A body of known length goes through a splice pipe while the budget has
// room for its two descriptors, and is copied through the proxy when it
// has none: either way it comes whole, and the pipe's part is given back.
TEST(LocalDomainProxyBounds, ABodyOfKnownLengthComesWholeWithOrWithoutRoomForAPipe) {
  Backend big("big");
  for (const std::size_t budget : {std::size_t{2}, std::size_t{64}}) {
    SCOPED_TRACE(budget);
    ProxyRun run({ready_domain("big", "big")}, {}, budget);
    run.inspector().set("big", published_on(big.port()));
    {
      RawConnection client(run.port());
      client.send("GET / HTTP/1.1\r\nHost: big.tidewharf.localhost\r\n\r\n");
      const std::string got = client.read(std::chrono::seconds(20), RawConnection::whole_answer);
      ASSERT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 200);
      const auto body = got.find("\r\n\r\n") + 4;
      EXPECT_EQ(got.size() - body, 3000000u);
      EXPECT_EQ(got.find_first_not_of('y', body), std::string::npos);
    }
    EXPECT_TRUE(testing::eventually([&] { return run.descriptors_in_use() == held_by(0); }));
  }
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
