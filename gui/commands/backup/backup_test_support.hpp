#pragma once

// The backup commands' tests: the command handler on a runtime thread of
// its own, the current connection on the test engine, answers and a
// recording channel per call, and the engine requests the checks need.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/invoke_handler.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::backup_test {

using nlohmann::json;
using namespace std::chrono_literals;

// The shell's side of one call: the answer goes to a promise; every channel
// handle stands for the call's one recording channel.
class PromisedAnswerShell : public InvocationShell {
 public:
  PromisedAnswerShell(std::promise<std::string> answer, std::shared_ptr<testing::RecordingChannel> channel)
      : answer_(std::move(answer)), channel_(std::move(channel)) {}
  void resolve(std::string json_text) override { answer_.set_value("ok " + json_text); }
  void reject(std::string json_error) override { answer_.set_value("error " + json_error); }
  std::shared_ptr<shell::FrontendChannel> open_channel(const nlohmann::json& handle) override {
    if (!handle.is_string()) throw std::invalid_argument("not a channel handle");
    return channel_;
  }

 private:
  std::promise<std::string> answer_;
  std::shared_ptr<testing::RecordingChannel> channel_;
};

class BackupCommandHarness {
 public:
  explicit BackupCommandHarness(const testing::TestEngine& engine)
      : BackupCommandHarness(engine, state::DockerClient::local("LOCALHOST", engine.socket_path)) {}
  // The current connection reaches `engine` as `connection` says (a TCP
  // relay to its socket, say); requests() still go to its socket.
  BackupCommandHarness(const testing::TestEngine& engine, state::DockerClient connection) : engine_(engine) {
    auto connect = state::set_current_connection(ctx_.state, std::move(connection), "LOCALHOST");
    boost::asio::co_spawn(io_, std::move(connect), boost::asio::use_future).get();
  }
  ~BackupCommandHarness() {
    work_.reset();
    thread_.join();
  }

  // "ok <result>" or "error <error value>", once the command has answered.
  std::string call(std::string name, json args,
                   std::shared_ptr<testing::RecordingChannel> channel = std::make_shared<testing::RecordingChannel>()) {
    std::promise<std::string> answer;
    auto answered = answer.get_future();
    Invocation invocation(std::move(name), std::move(args), "main",
                          std::make_unique<PromisedAnswerShell>(std::move(answer), std::move(channel)));
    if (!invoke_handler(ctx_, std::move(invocation))) return "unknown command";
    if (answered.wait_for(120s) != std::future_status::ready) return "no answer";
    return answered.get();
  }

  bool registered(const std::string& id) {
    auto key = streams::build_stream_key("backup", id);
    return boost::asio::co_spawn(io_, ctx_.state.stream_registry->is_stream_registered(key), boost::asio::use_future)
        .get();
  }

  testing::EngineReply request(const std::string& method, const std::string& path, const std::string& body = "") {
    return testing::engine_request(engine_, method, path, body);
  }

  // A running container of a private image name (a restore gives the
  // archived image its name back, which must not move the shared one).
  std::string make_container(const std::string& name, const json& host_config = json::object()) {
    request("POST", std::string("/images/") + testing::kTestImage + "/tag?repo=" + image_repo() + "&tag=1");
    json body{{"Image", image_repo() + ":1"}, {"Cmd", {"sleep", "600"}}, {"HostConfig", host_config}};
    auto created = request("POST", "/containers/create?name=" + name, body.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    request("POST", "/containers/" + name + "/start");
    return created.status == 201 ? json::parse(created.body)["Id"].get<std::string>() : std::string();
  }
  std::string image_repo() const { return "tw-gbk-src-" + std::to_string(::getpid()); }
  const std::filesystem::path& data_dir() const { return data_.path(); }

 private:
  testing::TestEngine engine_;
  // The data folder, where the backups keep their records.
  testing::TempDir data_{"tw-gbk-data"};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
  CommandContext ctx_{io_.get_executor(), state::new_app_state(),
                      std::make_shared<testing::RecordingAppHandle>(data_.path(), std::nullopt)};
};

// Whether the messages so far end with an end or error frame.
inline bool ends_stream(const std::vector<std::string>& messages) {
  if (messages.empty()) return false;
  const auto type = json::parse(messages.back()).value("type", "");
  return type == "end" || type == "error";
}

inline std::vector<json> frames_until_last(const testing::RecordingChannel& channel) {
  EXPECT_TRUE(channel.wait_until_all(ends_stream, 120s)) << "the stream did not end";
  std::vector<json> out;
  for (const auto& m : channel.messages()) out.push_back(json::parse(m));
  return out;
}

}  // namespace tidewharf::gui::commands::backup_test
