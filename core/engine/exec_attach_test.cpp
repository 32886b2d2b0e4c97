#include "core/engine/exec_attach.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/engine/raw_stream.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::engine {
namespace {

namespace asio = boost::asio;

// A TTY exec started without a terminal in the start body: the engine
// frames its output with eight-byte headers (stream 1, standard output),
// and what is written reaches the process.
TEST(ExecAttach, FramesTheTtyOutputAndTakesInput) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const std::string name = "tw-exec-attach-" + std::to_string(::getpid());
  auto created = ::tidewharf::testing::engine_request(
      engine, "POST", "/containers/create?name=" + name,
      R"({"Image":"tidewharf-test:latest","Cmd":["sleep","60"]})");
  ASSERT_EQ(created.status, 201) << created.body;
  ASSERT_EQ(::tidewharf::testing::engine_request(engine, "POST", "/containers/" + name + "/start").status, 204);

  EngineClient client(EngineEndpoint::unix_socket(engine.socket_path));
  std::string output;
  std::optional<std::int64_t> code;
  ::tidewharf::testing::run_async([&]() -> asio::awaitable<void> {
    ExecCreateBody body;
    body.cmd = {"sh"};
    const std::string id = co_await create_exec(client, name, body);
    EngineRawStream stream = co_await start_exec_attached(client, id);
    EXPECT_EQ(stream.status(), 101u);
    co_await resize_exec(client, id, 90, 20);
    co_await stream.write("stty size; exit 4\n");
    std::array<char, 4096> buffer;
    while (std::size_t n = co_await stream.read_some(buffer.data(), buffer.size())) output.append(buffer.data(), n);
    code = co_await exec_exit_code(client, id);
  }());
  ASSERT_GE(output.size(), 8u);
  EXPECT_EQ(output.substr(0, 4), std::string("\x01\0\0\0", 4));
  EXPECT_NE(output.find("20 90"), std::string::npos);
  EXPECT_EQ(code, 4);
  ::tidewharf::testing::engine_request(engine, "DELETE", "/containers/" + name + "?force=true");
}

TEST(ExecAttach, WritesEveryCreationField) {
  ExecCreateBody body;
  body.cmd = {"bash -l"};
  EXPECT_EQ(json::to_text(body),
            R"({"AttachStdin":true,"AttachStdout":true,"AttachStderr":true,"Tty":true,"DetachKeys":null,)"
            R"("Env":null,"Cmd":["bash -l"],"Privileged":null,"User":null,"WorkingDir":null})");
  body.user = "";
  EXPECT_NE(json::to_text(body).find(R"("User":"")"), std::string::npos);
  EXPECT_EQ(json::to_text(ExecStartBody{}), R"({"Detach":false,"Tty":false,"OutputCapacity":null})");
}

}  // namespace
}  // namespace tidewharf::core::engine
