/*
 * Drives a running proxy with curl and raw netcat requests and checks what clients and backends
 * see. Each test starts helper backends, tells the fake inspector on which port a container name
 * is published, and then sends requests whose Host header picks the domain. Answers are compared
 * by status and size or byte for byte, while a recording backend writes what reached it to a file
 * for the same comparison in the other direction. The inspector has to know a name before a
 * request for its domain can succeed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "gui/local_domain_proxy/pages.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

using namespace test_support;

// "<status> <bytes>" of one curl exchange with the proxy.
std::string curl_status(std::uint16_t port, const std::string& args) {
  // The arguments are pasted into a shell command, so callers quote their own headers. The size
  // counts body bytes only: a one-byte page gives "200 1", and a HEAD request gives 0 even when a
  // length is announced.
  return run_command("curl -s --noproxy '*' -o /dev/null -w '%{http_code} %{size_download}' " + args +
                     " http://127.0.0.1:" + std::to_string(port) + "/");
}

std::string file_text(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty string, not an error, so a missing record shows
  // up as a failed comparison in the caller.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LocalDomainProxyRouting, HostHeaderDecidesTheAnswer) {
  ProxyWarnings warnings;
  testing::TempDir dir;
  Backend backend("record", (dir / "requests").string());
  core::local_domain::LocalDomain stale = ready_domain("stale", "web");
  // The domain stays in the list under its name but has no usable target, which must give 502 and
  // not the 404 of an unknown name.
  stale.target = core::local_domain::NeedsReselection{};
  ProxyRun run({ready_domain("app", "web"), stale, ready_domain("stopped", "gone"),
                ready_domain("remote", "web", "other-host"), ready_domain("loop", "loop")});
  run.inspector().set("web", published_on(backend.port()));
  run.inspector().set("gone", published_on(backend.port(), "127.0.0.1", false));
  // This target leads back to the proxy's own port through another loopback address. The table
  // expects a 502 for it with no warning logged.
  run.inspector().set("loop", published_on(run.port(), "127.0.0.2"));
  const std::string p = std::to_string(run.port());
  struct Case {
    std::string args;
    std::string answer;
    std::vector<std::string> warnings;
  };
  // Host matching is exact: a different letter case, a trailing dot or a foreign port gives the
  // 404 page of 247 bytes, while the bare name and the name with the proxy's own port are
  // accepted. Failures of a known domain give the 502 page of 261 bytes.
  const Case cases[] = {
      {"-H 'Host: app.tidewharf.localhost'", "200 1", {}},
      {"-H 'Host: app.tidewharf.localhost:" + p + "'", "200 1", {}},  // what a browser sends on this port
      {"-H 'Host: App.tidewharf.localhost'", "404 247", {}},
      {"-H 'Host: app.tidewharf.localhost.'", "404 247", {}},
      {"-H 'Host: app.tidewharf.localhost:8080'", "404 247", {}},
      {"-H 'Host: nothing.tidewharf.localhost'", "404 247", {}},
      {"-I -H 'Host: nothing.tidewharf.localhost'", "404 0", {}},
      {"-H 'Host: stale.tidewharf.localhost'", "502 261",
       {"Local Domain target unavailable: Local Domain target needs reselection"}},
      {"-H 'Host: stopped.tidewharf.localhost'", "502 261",
       {"Local Domain target unavailable: container is not running"}},
      {"-H 'Host: remote.tidewharf.localhost'", "502 261",
       {"Local Domain target unavailable: Local Domain target belongs to a different Host or Engine"}},
      {"-H 'Host: loop.tidewharf.localhost'", "502 261", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const int before = run.inspector().calls();
    EXPECT_EQ(curl_status(run.port(), c.args), c.answer);
    // Taking the warnings empties the collection, so each case is compared with its own messages
    // only.
    EXPECT_EQ(warnings.take(), c.warnings);
    if (c.args.find("stale") != std::string::npos) EXPECT_EQ(run.inspector().calls(), before);  // no engine call
  }
  // The app domain answered 200 in the table above; without a target source the same request must
  // turn into a 502 with its own warning.
  run.clear_target_source();
  EXPECT_EQ(curl_status(run.port(), "-H 'Host: app.tidewharf.localhost'"), "502 261");
  EXPECT_EQ(warnings.take(),
            std::vector<std::string>{"Local Domain target unavailable: local Docker connection is unavailable"});
}

TEST(LocalDomainProxyRouting, PagesAreTheFixedDocuments) {
  // The literal sizes 247 and 261 in the other tests rest on these two checks, so a change to a
  // page's text has to be carried over to them.
  EXPECT_EQ(kNotFoundPage.size(), 247u);
  EXPECT_EQ(kServiceUnavailablePage.size(), 261u);
  ProxyRun serving({ready_domain("app", "web")});
  // With "-D -" curl writes the headers to standard output ahead of the body, so the page must be
  // the tail of the captured text.
  const std::string page = run_command("curl -s --noproxy '*' -D - -H 'Host: missing.tidewharf.localhost' http://127.0.0.1:" +
                                       std::to_string(serving.port()) + "/x?y");
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << page;
  EXPECT_EQ(page.substr(page.size() - kNotFoundPage.size()), kNotFoundPage);
  // The requested name must not be echoed into the page.
  EXPECT_EQ(page.find("missing"), std::string::npos);
}

TEST(LocalDomainProxyRouting, RequestsReachTheBackendUnchanged) {
  testing::TempDir dir;
  Backend backend("record", (dir / "requests").string());
  ProxyRun run({ready_domain("app", "web")});
  run.inspector().set("web", published_on(backend.port()));
  const std::string url = "http://127.0.0.1:" + std::to_string(run.port());
  // Raw bytes, so nothing but the proxy can add or fold a header.
  const std::string sent =
      "GET /deep/path?q=1&r=%20x HTTP/1.1\r\nHost: app.tidewharf.localhost\r\nX-Case: MiXed\r\n"
      "Connection: keep-alive\r\nUpgrade-Insecure-Requests: 1\r\n\r\n";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // netcat reads them.
  std::ofstream(dir / "raw") << sent;
  // The request asks for keep-alive, so the timeout bounds the wait if neither side closes the
  // connection.
  run_command("busybox timeout 5 busybox nc 127.0.0.1 " + std::to_string(run.port()) + " < " +
              (dir / "raw").string() + " > /dev/null");
  // Comparing whole texts covers header order, letter case, the query string and the Connection
  // header at once.
  EXPECT_EQ(file_text(dir / "requests"), sent);

  // A 2 MiB upload that waits for 100 Continue, then a chunked one.
  run_command("head -c 2097152 /dev/zero > " + (dir / "big").string());
  // Removing the first record leaves only the two uploads in the text read at the end.
  std::filesystem::remove(dir / "requests");
  // The backend answers with the number of body bytes it received: 2 * 1024 * 1024 = 2097152.
  EXPECT_EQ(run_command("curl -s --noproxy '*' -H 'Host: app.tidewharf.localhost' -H 'Expect: 100-continue' "
                        "--data-binary @" + (dir / "big").string() + " " + url + "/up"),
            "2097152");
  // The count is the same as before, so it must leave out the chunk size lines around the data.
  EXPECT_EQ(run_command("curl -s --noproxy '*' -H 'Host: app.tidewharf.localhost' -H 'Transfer-Encoding: chunked' "
                        "--data-binary @" + (dir / "big").string() + " " + url + "/up"),
            "2097152");
  const std::string recorded = file_text(dir / "requests");
  EXPECT_NE(recorded.find("Expect: 100-continue\r\n"), std::string::npos);
  EXPECT_NE(recorded.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
}

TEST(LocalDomainProxyRouting, AnswersKeepTheirFraming) {
  Backend close_delimited("close-delimited");
  Backend interim("interim");
  Backend bare("switch-bare");
  testing::TempDir dir;
  Backend record("record", (dir / "requests").string());
  ProxyRun run({ready_domain("close", "close"), ready_domain("interim", "interim"), ready_domain("bare", "bare"),
                ready_domain("rec", "rec"), ready_domain("big", "big")});
  run.inspector().set("close", published_on(close_delimited.port()));
  run.inspector().set("interim", published_on(interim.port()));
  run.inspector().set("bare", published_on(bare.port()));
  run.inspector().set("rec", published_on(record.port()));
  const std::string port = std::to_string(run.port());
  // Returns everything the proxy sent, status line and headers included. Truncating the file keeps
  // a longer earlier request from leaving bytes behind a shorter one.
  auto raw_exchange = [&](const std::string& request) {
    std::ofstream(dir / "raw", std::ios::trunc) << request;
    return run_command("busybox timeout 5 busybox nc 127.0.0.1 " + port + " < " + (dir / "raw").string());
  };
  // A long answer of known length, twice on one kept connection.
  Backend big("big");
  run.inspector().set("big", published_on(big.port()));
  // The last number is how many new connections a transfer opened: 1 for the first URL and 0 for
  // the second, which shows that the proxy kept the connection usable after 3000000 bytes.
  EXPECT_EQ(run_command("curl -s --noproxy '*' -o /dev/null -o /dev/null -w '%{http_code} %{size_download} "
                        "%{num_connects}\\n' -H 'Host: big.tidewharf.localhost' http://127.0.0.1:" + port +
                        "/a http://127.0.0.1:" + port + "/b"),
            "200 3000000 1\n200 3000000 0\n");
  const std::string closed = raw_exchange("GET / HTTP/1.1\r\nHost: close.tidewharf.localhost\r\n\r\n");
  EXPECT_EQ(closed.rfind("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0), 0u) << closed.substr(0, 200);
  // No length is announced, so the close marks the end of the body: 38 header bytes plus 100000
  // body bytes make 100038.
  EXPECT_EQ(closed.size(), std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n").size() + 100000);
  // The client must see the final 200 first, with no interim answer in front of it.
  EXPECT_EQ(raw_exchange("GET / HTTP/1.1\r\nHost: interim.tidewharf.localhost\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
  // The 101 is passed on as it came, without added headers, although the request asked for no
  // upgrade.
  EXPECT_EQ(raw_exchange("GET / HTTP/1.1\r\nHost: bare.tidewharf.localhost\r\n\r\n"),
            "HTTP/1.1 101 Switching Protocols\r\n\r\n");
  // An answer to HEAD announces a length but carries no body, so the proxy must not wait for that
  // one byte.
  EXPECT_EQ(raw_exchange("HEAD / HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n");
  // Framing the server refuses before any routing; no Host with an absolute URI.
  const std::string both = raw_exchange(
      "POST / HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
      "0\r\n\r\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(both.rfind("HTTP/1.1 400", 0), 0u) << both;
  const std::string not_chunked = raw_exchange(
      "POST / HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nTransfer-Encoding: gzip\r\n\r\n");
  EXPECT_EQ(not_chunked.rfind("HTTP/1.1 400", 0), 0u) << not_chunked;
  const std::string two_hosts =
      raw_exchange("GET / HTTP/1.1\r\nHost: rec.tidewharf.localhost\r\nHost: rec.tidewharf.localhost\r\n\r\n");
  // Two Host headers are refused even when they carry the same value.
  EXPECT_EQ(two_hosts.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << two_hosts;
  // HTTP/1.0 allows a request without Host; the name in the absolute URI is not used in its place,
  // hence the 404.
  const std::string absolute = raw_exchange("GET http://rec.tidewharf.localhost/ HTTP/1.0\r\n\r\n");
  EXPECT_EQ(absolute.rfind("HTTP/1.1 404", 0), 0u) << absolute;
  const std::string reached = file_text(dir / "requests");
  // The HEAD request is the first thing on record, and no POST may follow it: the refused requests
  // must not get as far as the backend.
  EXPECT_EQ(reached.rfind("HEAD / HTTP/1.1\r\n", 0), 0u) << reached;
  EXPECT_EQ(reached.find("POST"), std::string::npos) << reached;
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
