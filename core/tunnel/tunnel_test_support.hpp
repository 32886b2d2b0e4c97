#pragma once

// What the tunnel tests share: the tunnel executable's stand-in, a thread that runs the tunnels' tasks while a test body waits
// for one operation at a time, and a create read to its end.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/managed_binary/feed_test_support.hpp"
#include "core/tunnel/binary.hpp"
#include "core/tunnel/manager.hpp"
#include "json/record.hpp"
#include "testing/cloudflared_stand_in.hpp"
#include "testing/paths.hpp"
#include "testing/release_feed.hpp"

namespace tidewharf::core::tunnel::test_support {

using testing::install_stand_in;
using testing::set_stand_in_mode;

// An io_context on a thread of its own for the tunnels' background tasks.
class TaskThread {
 public:
  TaskThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~TaskThread() {
    guard_.reset();
    thread_.join();
  }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    auto body = [](boost::asio::awaitable<T> t, std::promise<T>& out) -> boost::asio::awaitable<void> {
      try {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(t);
          out.set_value();
        } else {
          out.set_value(co_await std::move(t));
        }
      } catch (...) {
        out.set_exception(std::current_exception());
      }
    };
    boost::asio::co_spawn(io_, body(std::move(task), promise), boost::asio::detached);
    return future.get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// The items of one create as JSON, and its error text (empty on success).
struct CreateOutcome {
  std::vector<nlohmann::json> items;
  std::string error;
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.at("type").get<std::string>());
    return out;
  }
};

inline boost::asio::awaitable<CreateOutcome> read_create(TunnelManager manager, TunnelCreateInput input,
                                                         streaming::CancelReceiver cancel) {
  auto executor = co_await boost::asio::this_coro::executor;
  TunnelCreateRun run = run_tunnel_create(executor, std::move(manager), std::move(input), std::move(cancel));
  CreateOutcome outcome;
  while (auto result = co_await run.producer.next()) {
    if (result->has_item()) {
      outcome.items.push_back(json::to_value(result->item()));
    } else {
      outcome.error = result->error().what();
      break;  // an error is the last item
    }
  }
  co_return outcome;
}

// Publishes the stand-in as the latest release of the tunnel executable on
// the feed: the release notes with its SHA-256, and the file itself.
inline void publish_cloudflared_release(testing::ReleaseFeed& feed, const std::filesystem::path& scratch) {
  const std::string program = testing::read_file(testing::program_path("cloudflared_stand_in"));
  std::filesystem::create_directories(scratch);
  const std::string sha = managed_binary::feed_sha256(scratch, program);
  const std::string asset = current_cloudflared_asset_name();
  const nlohmann::json doc = {
      {"tag_name", "2024.1.0"},
      {"body", "| file | sha256 |\n| " + asset + " | `" + sha + "` |\n"},
      {"assets", {{{"name", asset}, {"browser_download_url", feed.asset_base() + "/cf/" + asset}}}}};
  feed.route("/repos/cloudflare/cloudflared/releases/latest", {.body = doc.dump()});
  feed.route("/cf/" + asset, {.body = program, .content_type = "application/octet-stream"});
}

}  // namespace tidewharf::core::tunnel::test_support
