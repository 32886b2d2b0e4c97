#pragma once

// The backup commands' tests: the command handler on a runtime thread of
// its own, the current connection on the test engine (over its socket, TCP
// or SSH), answers and a recording channel per call, and the engine
// requests the checks need.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/invoke_handler.hpp"
#include "gui/saved_ssh_host_test_support.hpp"
#include "gui/state/remote_client.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/sshd_user_socket.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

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
  // The current connection reaches `engine` over SSH, as the front-end
  // connects to a saved host: socket_forward through the test sshd, whose
  // user reaches the engine through a socket of its own. forwarded() holds
  // the command's answer.
  BackupCommandHarness(const testing::TestEngine& engine, const testing::TestSshd& sshd) : engine_(engine) {
    far_.emplace(sshd, engine.socket_path);
    const json client = gui::test_support::saved_test_sshd_client(sshd, data_.path(), far_->path());
    forwarded_ = call("socket_forward", {{"client", client}, {"onEvent", "forward"}});
  }
  ~BackupCommandHarness() {
    // A forward must not outlive the runtime it reports to.
    if (far_) boost::asio::co_spawn(io_, state::stop_all_forward_clients(ctx_.state), boost::asio::use_future).get();
    work_.reset();
    thread_.join();
  }
  BackupCommandHarness(const BackupCommandHarness&) = delete;
  BackupCommandHarness& operator=(const BackupCommandHarness&) = delete;

  // socket_forward's answer, for a harness connected over SSH.
  const std::string& forwarded() const { return forwarded_; }
  // The key of the current connection ("user@address:port" for SSH).
  std::string connection_key() {
    auto current = boost::asio::co_spawn(io_, state::current_docker_client(ctx_.state), boost::asio::use_future).get();
    return state::docker_client_key(current);
  }
  // The connections that reached the engine over SSH so far.
  int ssh_connections() const { return far_ ? far_->connections() : 0; }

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
  // The SSH connection's far end, when there is one.
  std::optional<testing::SshdUserSocket> far_;
  std::string forwarded_;
  // The data folder, where the backups keep their records (and the saved
  // host of an SSH connection).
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
