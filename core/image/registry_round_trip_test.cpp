// A push to and a pull from a private registry on a loopback port, through
// the streaming runner as the stream handlers run them.

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/image/image_ops.hpp"
#include "core/image/progress_streams.hpp"
#include "testing/async.hpp"
#include "testing/local_registry.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::image {
namespace {

namespace asio = boost::asio;
using streaming::StreamEventKind;
using testing::run_async;

// Drains the stream until next() gives nothing, so events after a terminal one are still read.
// Gives the kind of the last terminal event, or nullopt if the stream closed without one. An Error
// event fails the test but does not stop the drain.
template <class T, class Events>
asio::awaitable<std::optional<StreamEventKind>> ending_of(Events& events, std::vector<T>& items) {
  std::optional<StreamEventKind> ending;
  while (auto event = co_await events.next()) {
    if (event->kind() == StreamEventKind::Data) items.push_back(event->item());
    if (event->kind() == StreamEventKind::Error) ADD_FAILURE() << event->error().what();
    if (event->terminal()) ending = event->kind();
  }
  co_return ending;
}

// Items without a status are passed over. A miss records a failure of its own with the number of
// items, so the log says more than the caller's EXPECT_TRUE could.
template <class T>
bool any_status(const std::vector<T>& items, std::string_view part) {
  for (const auto& item : items) {
    if (item.status && item.status->find(part) != std::string::npos) return true;
  }
  ADD_FAILURE() << "no status holds " << part << " among " << items.size() << " items";
  return false;
}

// Tags the test image for the registry, pushes it, removes the local tag, pulls it back and
// inspects the result. Each step needs the one before it.
TEST(RegistryRoundTrip, PushThenPullThroughTheRunner) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  if (!testing::LocalRegistry::installed()) GTEST_SKIP() << "docker-registry is not installed";
  // Declared before the registry, so it is destroyed after it: the registry's folder outlasts the
  // registry.
  testing::TempDir dir("tw-reg");
  testing::LocalRegistry registry(dir);
  ASSERT_TRUE(registry.ready()) << testing::read_file(dir / "registry.log");

  engine::EngineClient client(engine::EngineEndpoint::unix_socket(engine.socket_path));
  // The process id keeps test processes that share one engine from using the same repository name.
  const std::string repo = registry.host() + "/tw/round-trip-" + std::to_string(::getpid());
  run_async(handle_image_ipc_call({ipc::TagImageParams{testing::kTestImage, repo, "1"}}, client));

  std::vector<ipc::PushImageProgress> pushed;
  // The closure is a temporary that lives until the end of this full expression. The coroutine
  // reaches its captures through it, so it must finish within run_async.
  const auto push_end = run_async([&]() -> asio::awaitable<std::optional<StreamEventKind>> {
    auto executor = co_await asio::this_coro::executor;
    auto signal = streaming::make_cancel_signal(executor);
    auto events = finish_signal_stream(
        streaming::run_stream_task(executor, push_progress_stream(client, repo, "1", std::nullopt), {},
                                   std::move(signal.receiver)),
        std::move(signal.sender));
    auto end = co_await ending_of<ipc::PushImageProgress>(events, pushed);
    co_return end;
  }());
  EXPECT_EQ(push_end, StreamEventKind::End);
  EXPECT_TRUE(any_status(pushed, "digest"));

  // With the local tag gone, the inspection at the end can find this reference only if the pull
  // has brought it back.
  run_async(handle_image_ipc_call({ipc::RemoveImageParams{repo + ":1", std::nullopt}}, client));

  auto tasks = std::make_shared<PullTaskRegistry>();
  const ipc::PullImageParams params{.image = repo, .options = ipc::PullImageOptions{"1"}, .task_id = "round-trip"};
  std::vector<ipc::PullImageProgress> pulled;
  const auto pull_end = run_async([&]() -> asio::awaitable<std::optional<StreamEventKind>> {
    auto executor = co_await asio::this_coro::executor;
    auto signal = streaming::make_cancel_signal(executor);
    // Here the sender goes to the task registry under the task id, where the push handed it to
    // finish_signal_stream. It is registered before the stream starts, and the contains() check
    // below expects the entry to be gone once the stream has ended.
    tasks->register_task(params.task_id, std::move(signal.sender));
    auto events = streaming::run_stream_task(
        executor, pull_progress_stream(params.task_id, EngineProgressEvents(client, pull_image_request(params)), tasks),
        {}, std::move(signal.receiver));
    auto end = co_await ending_of<ipc::PullImageProgress>(events, pulled);
    co_return end;
  }());
  EXPECT_EQ(pull_end, StreamEventKind::End);
  EXPECT_FALSE(tasks->contains(params.task_id));
  // The engine closes a successful pull with a line such as "Status: Downloaded newer image for
  // ...".
  EXPECT_TRUE(any_status(pulled, "Status:"));

  const auto inspected = run_async(handle_image_ipc_call({ipc::InspectImageParams{repo + ":1"}}, client));
  EXPECT_FALSE(inspected["RepoDigests"].empty());
  run_async(handle_image_ipc_call({ipc::RemoveImageParams{repo + ":1", std::nullopt}}, client));
}

}  // namespace
}  // namespace tidewharf::core::image
