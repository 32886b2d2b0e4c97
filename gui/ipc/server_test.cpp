/*
 * Checks the life of the local endpoint: starting it publishes ipc.json, stopping it removes the
 * file, and a slot holds the handle in between. The first test goes through ServedEndpoint and
 * real HTTP requests. The start and stop failure tests spawn the coroutines on an io_context of
 * their own, where io.run() returns once all work is done and the outcome can be read. The slot
 * test needs no running server, only handles told apart by their file names.
 */
#include "gui/ipc/server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <boost/asio/strand.hpp>

#include <nlohmann/json.hpp>

#include "core/rpc/local_api_error.hpp"
#include "gui/ipc/endpoint_test_support.hpp"

namespace tidewharf::gui::ipc {
namespace {

using test_support::ServedEndpoint;
using testing::RecordingAppHandle;
using testing::TempDir;
namespace http = boost::beast::http;

std::shared_ptr<RecordingAppHandle> shell_over(const TempDir& dir) {
  return std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt);
}

TEST(IpcServerStart, PublishesIpcJsonAnswersPingAndRemovesTheFileOnStop) {
  TempDir dir("tw-ipc-start");
  const auto file = dir.path() / "ipc.json";
  std::string first_token;
  std::uint16_t first_port = 0;
  {
    // This inner scope destroys the first endpoint before the second start below uses the same
    // folder.
    ServedEndpoint endpoint(shell_over(dir));
    const std::string text = testing::read_file(file);
    // ordered_json keeps the members in the order of the text. Plain json sorts its keys, so
    // neither the key list nor the comparison with dump(2) would hold.
    const auto parsed = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "pid", "port", "token", "startedAt", "guiVersion"}));
    EXPECT_EQ(text, parsed.dump(2)) << "pretty form, no line end after the brace";
    EXPECT_EQ(parsed["version"], 1);
    EXPECT_EQ(parsed["pid"], ::getpid());
    EXPECT_EQ(parsed["port"], endpoint.port());
    EXPECT_EQ(parsed["guiVersion"], "0.1.0");
    // A random UUID of version 4 in lower case: the third group opens with 4, the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(parsed["token"].get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    const std::string started = parsed["startedAt"];
    EXPECT_TRUE(started.ends_with("+00:00")) << started;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits. Mode 0600 matters because the file holds the bearer
    // token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto bare = testing::exchange(endpoint.port(), http::verb::get, "/_ipc/ping");
    EXPECT_EQ(bare.status, 401u);
    EXPECT_EQ(bare.body, "");
    const auto ping = testing::exchange(endpoint.port(), http::verb::get, "/_ipc/ping",
                                        {{"Authorization", "Bearer " + endpoint.token()}});
    ASSERT_EQ(ping.status, 200u);
    // The comparison is exact, so a port or token in the ping answer would fail it.
    EXPECT_EQ(nlohmann::json::parse(ping.body),
              (nlohmann::json{{"version", 1}, {"pid", ::getpid()}, {"startedAt", started}, {"guiVersion", "0.1.0"}}));
    first_token = endpoint.token();
    first_port = endpoint.port();
    // Stopped by hand, so that the check below proves stop() itself removes the file, before any
    // destructor runs.
    endpoint.stop();
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // A new start replaces the file with a new token.
  std::ofstream(file) << "left behind";
  ServedEndpoint again(shell_over(dir));
  // The text left behind is not JSON, so this parse succeeds only if the start replaced the whole
  // content.
  const auto parsed = nlohmann::json::parse(testing::read_file(file));
  EXPECT_NE(parsed["token"], first_token);
  EXPECT_EQ(parsed["port"], again.port());
  (void)first_port;
}

TEST(IpcServerStart, FailsWithoutADataFolderAndWritesNothing) {
  auto app = std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt);
  boost::asio::io_context io;
  std::optional<std::string> failure;
  // The completion handler gets the coroutine's exception as a pointer and rethrows it to reach
  // its type. An exception of another type leaves the handler and comes out of io.run(), which
  // fails the test.
  boost::asio::co_spawn(io, start_ipc_server(app, state::new_app_state()),
                        [&](std::exception_ptr e, IpcServerHandle) {
                          try {
                            if (e) std::rethrow_exception(e);
                          } catch (const core::rpc::LocalApiError& error) {
                            failure = error.what();
                          }
                        });
  io.run();
  EXPECT_EQ(failure, "unknown path");
}

TEST(IpcRuntimeSlot, TakeEmptiesTheSlotAndStoringAgainDropsTheOlderServer) {
  TempDir dir("tw-ipc-slot");
  IpcRuntimeState slot;
  EXPECT_FALSE(take_ipc_server_handle(slot));
  // Only the file is set: the slot stores a handle whether or not a server stands behind it.
  IpcServerHandle handle{.file = dir.path() / "ipc.json"};
  store_ipc_server_handle(slot, std::move(handle));
  store_ipc_server_handle(slot, IpcServerHandle{.file = dir.path() / "second.json"});
  auto taken = take_ipc_server_handle(slot);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file.filename(), "second.json");
  EXPECT_FALSE(take_ipc_server_handle(slot));
}

TEST(IpcServerStop, AServerEndedByAnIoErrorStillRemovesTheFileAndReportsIt) {
  TempDir dir("tw-ipc-ioerr");
  const auto file = dir.path() / "ipc.json";
  // No start runs in this test, so the file is made by hand for the stop to remove.
  std::ofstream(file) << "{}";
  boost::asio::io_context io;
  IpcServerHandle handle{.owner = boost::asio::make_strand(io), .file = file};
  // This server body ignores its shutdown signal and ends at once with an error code, standing in
  // for a serving loop broken by an I/O error.
  handle.server = core::backend_host::spawn_backend_server(
      io.get_executor(), handle.owner, [](core::backend_host::ShutdownSignal) -> boost::asio::awaitable<boost::system::error_code> {
        co_return std::make_error_code(std::errc::connection_aborted);
      });
  std::optional<std::string> failure;
  boost::asio::co_spawn(io, stop_ipc_server(std::move(handle)), [&](std::exception_ptr e) {
    try {
      if (e) std::rethrow_exception(e);
    } catch (const core::rpc::LocalApiError& error) {
      failure = std::to_string(error.http_status()) + " " + error.what();
    }
  });
  io.run();
  // The expected text is built from the same error code, since its wording differs between
  // standard libraries. A stop without an error would leave the optional empty and fail here too.
  EXPECT_EQ(failure, "500 " + std::make_error_code(std::errc::connection_aborted).message());
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace tidewharf::gui::ipc
