#pragma once

// Calls a front-end command through the command handler, as the shell
// does, on a runtime thread of its own, and waits for its one answer.
// Channel handles are texts "channel:<name>"; each becomes a recording
// channel the test can look at by that name.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::test_support {

struct CommandAnswer {
  bool resolved = false;
  std::string text;  // the result's JSON, or the rejection's
};

class ChannelBook {
 public:
  std::shared_ptr<::tidewharf::testing::RecordingChannel> open(const std::string& handle) {
    std::lock_guard lock(mutex_);
    auto& channel = channels_[handle];
    if (!channel) channel = std::make_shared<::tidewharf::testing::RecordingChannel>();
    return channel;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<::tidewharf::testing::RecordingChannel>> channels_;
};

class PromisedAnswerShell : public InvocationShell {
 public:
  PromisedAnswerShell(std::shared_ptr<std::promise<CommandAnswer>> answer, std::shared_ptr<ChannelBook> book)
      : answer_(std::move(answer)), book_(std::move(book)) {}
  void resolve(std::string json_text) override { answer_->set_value({true, std::move(json_text)}); }
  void reject(std::string json_error) override { answer_->set_value({false, std::move(json_error)}); }
  std::shared_ptr<shell::FrontendChannel> open_channel(const nlohmann::json& handle) override {
    if (!handle.is_string() || handle.get<std::string>().rfind("channel:", 0) != 0) {
      throw std::invalid_argument("not a channel handle");
    }
    return book_->open(handle.get<std::string>());
  }

 private:
  std::shared_ptr<std::promise<CommandAnswer>> answer_;
  std::shared_ptr<ChannelBook> book_;
};

// The runtime, the state pointed at one engine socket, and the call.
class CommandRuntime {
 public:
  CommandRuntime() = default;
  ~CommandRuntime() {
    work_.reset();
    thread_.join();
  }

  void use_engine(const std::string& socket_path) {
    auto done = boost::asio::co_spawn(
        io_, state::set_current_connection(ctx.state, core::host_resolver::DockerClient::local("LOCALHOST", socket_path),
                                           "LOCALHOST"),
        boost::asio::use_future);
    done.get();
  }

  CommandAnswer call(const std::string& name, nlohmann::json args,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto result = answer->get_future();
    Invocation invocation(name, std::move(args), "main", std::make_unique<PromisedAnswerShell>(answer, book_));
    if (!invoke_handler(ctx, std::move(invocation))) return {false, "unknown command"};
    if (result.wait_for(limit) != std::future_status::ready) return {false, "no answer within the limit"};
    return result.get();
  }

  std::shared_ptr<::tidewharf::testing::RecordingChannel> channel(const std::string& handle) { return book_->open(handle); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
  }

 private:
  // The runtime outlives the state, whose signals are bound to it.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
  std::shared_ptr<ChannelBook> book_ = std::make_shared<ChannelBook>();

 public:
  CommandContext ctx{io_.get_executor(), state::new_app_state(),
                     std::make_shared<::tidewharf::testing::RecordingAppHandle>(std::nullopt, std::nullopt)};
};

// Commands against the test engine, with containers of the test's own that
// go at its end.
class EngineCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = ::tidewharf::testing::test_engine(&why_);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why_;
    runtime_.use_engine(engine_->socket_path);
  }
  void TearDown() override {
    for (const auto& id : created_) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/containers/" + id + "?force=true");
    }
  }

  // A container of the test image running `cmd` (started unless asked
  // not to), under a name of this test's own: (id, name).
  std::pair<std::string, std::string> create_container(const std::vector<std::string>& cmd, bool tty = false,
                                                       bool start = true) {
    const std::string name = "tw-gui-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(created_.size()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto created = ::tidewharf::testing::engine_request(
        *engine_, "POST", "/containers/create?name=" + name,
        nlohmann::json{{"Image", ::tidewharf::testing::kTestImage}, {"Tty", tty}, {"Cmd", cmd}}.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    const std::string id = nlohmann::json::parse(created.body).value("Id", "");
    created_.push_back(id);
    if (start) {
      EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "POST", "/containers/" + id + "/start").status, 204);
    }
    return {id, name};
  }

  std::string why_;
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::vector<std::string> created_;
  CommandRuntime runtime_;
};

}  // namespace tidewharf::gui::commands::test_support
