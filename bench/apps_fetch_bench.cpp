// A 25 MiB catalogue through the catalogue client beside `curl -o
// /dev/null` of the same address, both from a stand-in on the network
// namespace's public address (bench/apps_fetch.sh runs this inside
// scripts/in-netns). Prints each throughput and their ratio (target: at
// least 0.8).
// Usage: apps_fetch_bench [RUNS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/apps/apps_http_client.hpp"
#include "testing/catalog_stand_in.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// 25 * 1024 * 1024 bytes.
constexpr std::uint64_t kCatalogBytes = 26214400;

double mib_per_second(std::uint64_t bytes, Clock::duration spent) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / std::chrono::duration<double>(spent).count();
}

}  // namespace

// Times the client first and curl second, keeping the shortest run of each, so a single disturbed
// run does not lower a throughput. A body of the wrong size or a failing curl ends the program
// with 1 before anything is printed.
int main(int argc, char** argv) {
  namespace apps = tidewharf::core::apps;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  tidewharf::testing::CatalogStandIn server("198.51.100.7", tidewharf::testing::CatalogStandIn::Transport::Plain);
  server.route("/catalog.json", tidewharf::testing::FeedAnswer{.body = std::string(kCatalogBytes, ' ')});
  const std::string url = server.base() + "/catalog.json";

  boost::asio::io_context io;
  auto fetch = [&]() -> boost::asio::awaitable<std::size_t> {
    // The limit equals the body's size exactly, so the client has to accept an answer that just
    // reaches it.
    apps::CatalogGet request{.url = url, .limit = kCatalogBytes};
    apps::CatalogResponse r = co_await apps::apps_http_client().get(std::move(request));
    co_return r.body.size();
  };
  Clock::duration client_best = Clock::duration::max();
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto done = boost::asio::co_spawn(io, fetch(), boost::asio::use_future);
    io.run();
    // run() returns when the fetch is done and leaves the context stopped. Without the restart the
    // next run() would return at once and done.get() would wait forever.
    io.restart();
    if (done.get() != kCatalogBytes) return 1;
    client_best = std::min(client_best, Clock::now() - start);
  }
  Clock::duration curl_best = Clock::duration::max();
  const std::string command = "curl -sf -o /dev/null '" + url + "'";
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // With -f an HTTP error also gives a non-zero exit. The measured time includes starting the
    // shell and curl.
    if (std::system(command.c_str()) != 0) return 1;
    curl_best = std::min(curl_best, Clock::now() - start);
  }
  const double client = mib_per_second(kCatalogBytes, client_best);
  const double curl = mib_per_second(kCatalogBytes, curl_best);
  std::printf("catalogue client: %.1f MiB/s\ncurl -o /dev/null: %.1f MiB/s\nratio: %.2f (target >= 0.8)\n", client,
              curl, client / curl);
  return 0;
}
