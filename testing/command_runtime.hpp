#pragma once

// Calls a front-end command through the command handler, as the shell
// does, on a runtime thread of its own, and waits for its one answer. Used
// by the command tests and by the benchmarks that time commands. Channel
// handles are texts "channel:<name>"; each becomes a recording channel
// looked up by that name.

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "gui/state/app_state.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::testing {

struct CommandAnswer {
  bool resolved = false;
  std::string text;  // the result's JSON, or the rejection's
};

class ChannelBook {
 public:
  std::shared_ptr<RecordingChannel> open(const std::string& handle) {
    std::lock_guard lock(mutex_);
    auto& channel = channels_[handle];
    if (!channel) channel = std::make_shared<RecordingChannel>();
    return channel;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<RecordingChannel>> channels_;
};

class PromisedAnswerShell : public gui::commands::InvocationShell {
 public:
  PromisedAnswerShell(std::shared_ptr<std::promise<CommandAnswer>> answer, std::shared_ptr<ChannelBook> book)
      : answer_(std::move(answer)), book_(std::move(book)) {}
  void resolve(std::string json_text) override { answer_->set_value({true, std::move(json_text)}); }
  void reject(std::string json_error) override { answer_->set_value({false, std::move(json_error)}); }
  std::shared_ptr<gui::shell::FrontendChannel> open_channel(const nlohmann::json& handle) override {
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
  // With more threads on the runtime, as the desktop program runs it.
  explicit CommandRuntime(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) more_threads_.emplace_back([this] { io_.run(); });
  }
  ~CommandRuntime() {
    work_.reset();
    thread_.join();
    for (auto& thread : more_threads_) thread.join();
  }

  void use_engine(const std::string& socket_path) {
    auto done = boost::asio::co_spawn(
        io_, gui::state::set_current_connection(ctx.state, core::host_resolver::DockerClient::local("LOCALHOST", socket_path),
                                           "LOCALHOST"),
        boost::asio::use_future);
    done.get();
  }

  CommandAnswer call(const std::string& name, nlohmann::json args,
                     std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto result = answer->get_future();
    gui::commands::Invocation invocation(name, std::move(args), "main",
                                         std::make_unique<PromisedAnswerShell>(answer, book_));
    if (!gui::commands::invoke_handler(ctx, std::move(invocation))) return {false, "unknown command"};
    if (result.wait_for(limit) != std::future_status::ready) return {false, "no answer within the limit"};
    return result.get();
  }

  // The answer's text of a call that must succeed; anything else throws
  // std::runtime_error naming the command.
  std::string resolved_text(const std::string& name, nlohmann::json args,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
    CommandAnswer answer = call(name, std::move(args), limit);
    if (!answer.resolved) throw std::runtime_error(name + " refused: " + answer.text);
    return answer.text;
  }

  std::shared_ptr<RecordingChannel> channel(const std::string& handle) { return book_->open(handle); }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
  }

 private:
  // The runtime outlives the state, whose signals are bound to it.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
  std::vector<std::thread> more_threads_;
  std::shared_ptr<ChannelBook> book_ = std::make_shared<ChannelBook>();

 public:
  gui::commands::CommandContext ctx{io_.get_executor(), gui::state::new_app_state(),
                                   std::make_shared<RecordingAppHandle>(std::nullopt, std::nullopt)};
};

}  // namespace tidewharf::testing
