#include "core/image/progress_streams.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>
#include <filesystem>
#include <fstream>

#include "core/image/image_ops.hpp"
#include "testing/scripted_engine.hpp"
#include "platform/base64.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;
using streaming::StreamEventKind;
using ::tidewharf::testing::ScriptedEngine;
using testing::run_async;

// What a reader saw of a run: the data items, then how it ended.
template <class T>
struct Seen {
  std::vector<T> items;
  std::optional<StreamEventKind> ending;
  std::optional<CoreApiError> error;
};

template <class Stream, class T>
asio::awaitable<Seen<T>> read_all(Stream& events) {
  Seen<T> seen;
  while (auto event = co_await events.next()) {
    if (event->kind() == StreamEventKind::Data) seen.items.push_back(event->item());
    if (event->terminal()) {
      seen.ending = event->kind();
      if (event->kind() == StreamEventKind::Error) seen.error = event->error();
    }
  }
  co_return seen;
}

TEST(PullTasks, EveryWayOutEndsTheRun) {
  asio::io_context io;
  PullTaskRegistry registry;
  auto first = streaming::make_cancel_signal(io.get_executor());
  auto second = streaming::make_cancel_signal(io.get_executor());
  registry.register_task("t", std::move(first.sender));
  EXPECT_FALSE(first.receiver.fired());
  registry.register_task("t", std::move(second.sender));  // replaces: the first pull is cancelled
  EXPECT_TRUE(first.receiver.fired());
  EXPECT_FALSE(second.receiver.fired());
  registry.complete_task("t");
  EXPECT_TRUE(second.receiver.fired());
  EXPECT_FALSE(registry.contains("t"));
  registry.cancel_task("t");  // after the end: nothing
  registry.complete_task("unknown");

  auto third = streaming::make_cancel_signal(io.get_executor());
  registry.register_task("u", std::move(third.sender));
  registry.cancel_task("u");
  EXPECT_TRUE(third.receiver.fired());
  EXPECT_FALSE(registry.contains("u"));
}

const std::string kPullBody =
    R"({"status":"Pulling from tw/x","id":"1"}
{"status":"Downloading","progressDetail":{"current":5,"total":10},"progress":"[=>  ]","id":"l"})";

TEST(PullProgress, ARunEndsWithEndAndReleasesItsTask) {
  ScriptedEngine scripted({{"POST /images/create", {200, kPullBody}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  auto registry = std::make_shared<PullTaskRegistry>();
  ipc::PullImageParams params{.image = "tw/x", .options = ipc::PullImageOptions{"2"}, .task_id = "pull-1"};

  auto seen = run_async([&]() -> asio::awaitable<Seen<ipc::PullImageProgress>> {
    auto executor = co_await asio::this_coro::executor;
    auto signal = streaming::make_cancel_signal(executor);
    registry->register_task(params.task_id, std::move(signal.sender));
    auto events = streaming::run_stream_task(
        executor, pull_progress_stream(params.task_id, EngineProgressEvents(client, pull_image_request(params)), registry),
        {}, std::move(signal.receiver));
    auto out = co_await read_all<decltype(events), ipc::PullImageProgress>(events);
    co_return out;
  }());
  ASSERT_EQ(seen.items.size(), 2u);
  EXPECT_EQ(seen.items[1], (ipc::PullImageProgress{"Downloading", "[=>  ]", ipc::PullProgressDetail{5, 10}, "l", {}}));
  EXPECT_EQ(seen.ending, StreamEventKind::End);
  EXPECT_FALSE(registry->contains("pull-1"));
  ASSERT_EQ(scripted.requests().size(), 1u);
  EXPECT_EQ(scripted.requests()[0], "POST /v1.41/images/create?fromImage=tw%2Fx&tag=2");
}

TEST(PullProgress, AnErrorMessageIsPassedOnThenEndsThePull) {
  ScriptedEngine scripted(
      {{"POST /images/create", {200, kPullBody + R"({"errorDetail":{"message":"boom"},"error":"boom"})"}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  auto registry = std::make_shared<PullTaskRegistry>();
  asio::io_context io;
  auto signal = streaming::make_cancel_signal(io.get_executor());
  registry->register_task("p", std::move(signal.sender));
  std::vector<std::string> steps;
  run_async([&]() -> asio::awaitable<void> {
    auto producer = pull_progress_stream(
        "p",
        EngineProgressEvents(client, pull_image_request({.image = "tw/x:1", .options = ipc::PullImageOptions{"2"}})),
        registry);
    while (auto result = co_await producer.next()) {
      if (result->has_item()) {
        steps.push_back("item " + result->item().status.value_or("") + result->item().error.value_or(""));
      } else {
        steps.push_back(std::string("error ") + result->error().what() + " " + std::string(result->error().code()));
      }
    }
    EXPECT_FALSE(registry->contains("p"));
  }());
  EXPECT_EQ(steps, (std::vector<std::string>{"item Pulling from tw/x", "item Downloading", "item boom",
                                             "error boom other_error"}));
  EXPECT_TRUE(signal.receiver.fired());
  EXPECT_EQ(scripted.requests()[0], "POST /v1.41/images/create?fromImage=tw%2Fx%3A1");  // the tag in the name wins
}

TEST(PushProgress, AFailedPushEndsWithAnErrorAndTheWrapperFiresOnce) {
  ScriptedEngine scripted({{"POST /images/tw%2Fx/push",
                            {200, R"({"status":"The push refers to repository [tw/x]","progressDetail":{}})"
                                  R"({"errorDetail":{"message":"denied"},"error":"denied"})"}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  auto seen = run_async([&]() -> asio::awaitable<Seen<ipc::PushImageProgress>> {
    auto executor = co_await asio::this_coro::executor;
    auto signal = streaming::make_cancel_signal(executor);
    std::optional<streaming::CancelReceiver> receiver = signal.receiver;
    auto events = finish_signal_stream(
        streaming::run_stream_task(executor, push_progress_stream(client, "tw/x", "1", std::nullopt), {},
                                   std::move(signal.receiver)),
        std::move(signal.sender));
    auto out = co_await read_all<decltype(events), ipc::PushImageProgress>(events);
    EXPECT_TRUE(receiver->fired());
    receiver.reset();
    co_return out;
  }());
  ASSERT_EQ(seen.items.size(), 2u);
  EXPECT_EQ(seen.items[0], (ipc::PushImageProgress{"The push refers to repository [tw/x]", {}, {}}));
  EXPECT_EQ(seen.items[1].error, "denied");
  EXPECT_EQ(seen.ending, StreamEventKind::Error);
  EXPECT_STREQ(seen.error->what(), "denied");
  EXPECT_EQ(scripted.requests(), std::vector<std::string>{"POST /v1.41/images/tw%2Fx/push?tag=1"});
}

TEST(RegistryAuth, LoginTravelsAsBase64UrlJsonWithTheDecodedPassword) {
  const auto decode = [](std::string header) {
    for (char& c : header) {
      if (c == '-') c = '+';
      if (c == '_') c = '/';
    }
    return nlohmann::json::parse(*platform::decode_base64(header));
  };
  EXPECT_EQ(decode(registry_auth_header(std::nullopt)), nlohmann::json::object());
  EXPECT_EQ(decode(registry_config_header()), nlohmann::json::object());
  EXPECT_EQ(decode(registry_auth_header(ipc::RegistryCredentialParams{"u", "c2VjcmV0", "r.example"})),
            (nlohmann::json{{"username", "u"}, {"password", "secret"}, {"serveraddress", "r.example"}}));
}

Seen<ipc::BuildImageProgress> build(engine::EngineClient& client, ipc::BuildImageParams params) {
  return run_async([&]() -> asio::awaitable<Seen<ipc::BuildImageProgress>> {
    auto executor = co_await asio::this_coro::executor;
    auto signal = streaming::make_cancel_signal(executor);
    auto events = finish_signal_stream(
        streaming::run_stream_task(executor, build_progress_stream(std::move(params), client), {},
                                   std::move(signal.receiver)),
        std::move(signal.sender));
    auto out = co_await read_all<decltype(events), ipc::BuildImageProgress>(events);
    co_return out;
  }());
}

std::string streamed_text(const Seen<ipc::BuildImageProgress>& seen) {
  std::string text;
  for (const auto& item : seen.items) text += item.stream.value_or("");
  return text;
}

TEST(BuildProgress, BuildsFromASmallContext) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;
  // A path past the tar header's 100 bytes travels whole.
  const std::string deep = std::string(70, 'd') + "/" + std::string(70, 'e') + ".txt";
  std::filesystem::create_directories(dir / std::string(70, 'd'));
  std::ofstream(dir / deep) << "long-path-content\n";
  std::ofstream(dir / "Dockerfile") << "FROM " << testing::kTestImage << "\nCOPY a.txt /a.txt\nCOPY " << deep
                                    << " /deep.txt\nRUN cat /a.txt /deep.txt\n";
  std::ofstream(dir / "a.txt") << "context-file-content\n";
  std::ofstream(dir / "secret.txt") << "left out\n";
  std::ofstream(dir / ".dockerignore") << "secret.txt\n";
  const std::string tag = "tw-img-build-" + std::to_string(::getpid()) + ":1";
  ipc::BuildImageParams params;
  params.dockerfile_path = (dir / "Dockerfile").string();
  params.t = tag;
  params.rm = true;
  params.networkmode = "none";

  const auto seen = build(client, params);
  EXPECT_EQ(seen.ending, StreamEventKind::End) << (seen.error ? seen.error->what() : "") << streamed_text(seen);
  EXPECT_NE(streamed_text(seen).find("context-file-content"), std::string::npos) << streamed_text(seen);
  EXPECT_NE(streamed_text(seen).find("long-path-content"), std::string::npos) << streamed_text(seen);
  run_async(handle_image_ipc_call({ipc::RemoveImageParams{tag, std::nullopt}}, client));
}

TEST(BuildProgress, AFailingStepEndsTheStreamWithItsError) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  testing::TempDir dir;
  std::ofstream(dir / "Dockerfile") << "FROM " << testing::kTestImage << "\nRUN exit 3\n";
  ipc::BuildImageParams params;
  params.context_path = dir.path().string();
  params.rm = true;
  params.forcerm = true;
  params.networkmode = "none";

  const auto seen = build(client, params);
  ASSERT_EQ(seen.ending, StreamEventKind::Error) << streamed_text(seen);
  EXPECT_EQ(seen.error->kind(), CoreApiError::Kind::Other);
  ASSERT_FALSE(seen.items.empty());
  EXPECT_EQ(seen.items.back().error, std::string(seen.error->what()));

  params.context_path = (dir / "missing").string();
  const auto missing = build(client, params);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(std::string(missing.error->what()), "Context path does not exist: " + *params.context_path);
}

}  // namespace
}  // namespace tidewharf::core::image
