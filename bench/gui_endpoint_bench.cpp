// The desktop program's local endpoint served alone, for bench/gui_endpoint.sh
// and bench/gui_ssh_listing.sh: the shared state's local connection is the
// engine at the given socket, the data folder's database is brought up to
// date as the program's start does, the endpoint file goes there, and it
// serves until SIGINT or SIGTERM.
// Usage: gui_endpoint_bench <engine socket> <data folder>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "core/db/baseline.hpp"
#include "gui/ipc/server.hpp"

namespace {

namespace asio = boost::asio;
using namespace tidewharf;

// A shell with a data folder and nowhere to show events.
class HeadlessShell final : public gui::shell::AppHandle {
 public:
  explicit HeadlessShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::filesystem::path resource_dir() const override { return data_dir_; }
  void emit_all(std::string_view, std::string_view) override {}
  void emit_to(std::string_view, std::string_view, std::string_view) override {}
  void request_exit(int) override {}

 private:
  std::filesystem::path data_dir_;
};

asio::awaitable<void> serve(std::string socket, std::filesystem::path data_dir) {
  gui::state::AppState state = gui::state::new_app_state();
  co_await gui::state::set_current_connection(state, gui::state::DockerClient::local("LOCALHOST", socket), "LOCALHOST");
  gui::ipc::IpcServerHandle handle =
      co_await gui::ipc::start_ipc_server(std::make_shared<HeadlessShell>(data_dir), state);
  asio::signal_set signals(co_await asio::this_coro::executor, SIGINT, SIGTERM);
  co_await signals.async_wait(asio::use_awaitable);
  co_await gui::ipc::stop_ipc_server(std::move(handle));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gui_endpoint_bench <engine socket> <data folder>\n");
    return 2;
  }
  tidewharf::core::db::run_db_migrations(std::filesystem::path(argv[2]) / "tidewharf.db");
  asio::io_context io;
  int status = 0;
  asio::co_spawn(io, serve(argv[1], argv[2]), [&](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gui_endpoint_bench: %s\n", e.what());
      status = 1;
    }
  });
  io.run();
  return status;
}
