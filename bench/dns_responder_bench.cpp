// Serves 100 cluster DNS names (svc-0.default.k8s.local to
// svc-99.default.k8s.local) until SIGINT or SIGTERM, for
// bench/dns_responder.sh: dns_responder_bench PORT.

#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/services/dns.hpp"

// Registers the names, starts the service and then stays suspended until a signal arrives, after
// which it stops the server. The whole sequence is one coroutine driven by io.run() on the main
// thread, which returns once nothing is left to do.
int main(int argc, char** argv) {
  namespace asio = boost::asio;
  if (argc != 2) {
    std::fprintf(stderr, "usage: dns_responder_bench PORT\n");
    return 2;
  }
  asio::io_context io;
  tidewharf::gui::services::DnsService service(static_cast<std::uint16_t>(std::stoi(argv[1])));
  auto serve = [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 100; ++i) {
      std::string suffix = "k8s.local";
      std::string id = "f" + std::to_string(i);
      std::string name = "svc-" + std::to_string(i) + ".default.k8s.local";
      co_await service.register_name(std::move(suffix), std::move(id), std::move(name));
    }
    co_await service.ensure_running();
    std::printf("listening\n");
    // Into a pipe or file stdout is buffered, so without the flush a waiting script would not see
    // the line while the server runs.
    std::fflush(stdout);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    co_await signals.async_wait(asio::use_awaitable);
    co_await service.stop_server();
  };
  auto done = asio::co_spawn(io, serve(), asio::use_future);
  io.run();
  // Rethrows an exception that ended the coroutine, which would otherwise stay unnoticed in the
  // future.
  done.get();
  return 0;
}
