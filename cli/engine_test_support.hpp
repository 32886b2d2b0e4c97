#pragma once

// A home whose daemon reaches the private test engine as LOCALHOST, for the
// commands' end-to-end tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/process_test_support.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::cli::test {

inline std::string unique(const std::string& stem) { return "tw-cli-" + stem + "-" + std::to_string(::getpid()); }

// A home whose daemon reaches the test engine as LOCALHOST. The daemon is
// started by the first call, which must succeed.
class EngineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    engine_ = testing::test_engine(&why);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why;
    // The local engine setting the daemon reads from the data folder.
    std::filesystem::create_directories(home_.data_dir());
    std::ofstream(home_.data_dir() / "persist.json")
        << nlohmann::json{{"persist", {{"dockerSocketPath", engine_->socket_path}}}}.dump();
    before_daemon_start();
    // The daemon serves /v1/call/{rpc}: any failure here (a 404 included)
    // fails the test.
    const auto first = home_.run({"call", "list_container", "{}"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(nlohmann::json::parse(first.out).is_array()) << first.out;
    after_daemon_start();
  }

  // Around the first call, which starts the daemon.
  virtual void before_daemon_start() {}
  virtual void after_daemon_start() {}

  test::Run ok(const std::vector<std::string>& args) {
    auto run = home_.run(args);
    EXPECT_EQ(run.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << run.err;
    return run;
  }

  testing::EngineReply engine(const std::string& method, const std::string& path, const std::string& body = {}) {
    return testing::engine_request(*engine_, method, path, body);
  }

  // A container of the test image that keeps running.
  std::string make_container(const std::string& name) {
    const auto reply = engine("POST", "/containers/create?name=" + name,
                              R"({"Image":"tidewharf-test:latest","Cmd":["sleep","300"]})");
    EXPECT_EQ(reply.status, 201) << reply.body;
    cleanup_.push_back("/containers/" + name + "?force=true");
    return name;
  }

  nlohmann::json inspect(const std::string& name) {
    const auto reply = engine("GET", "/containers/" + name + "/json");
    return reply.status == 200 ? nlohmann::json::parse(reply.body) : nlohmann::json();
  }

  void TearDown() override {
    if (!engine_) return;
    for (const auto& path : cleanup_) engine("DELETE", path);
  }

  std::optional<testing::TestEngine> engine_;
  CliHome home_;
  std::vector<std::string> cleanup_;
};

}  // namespace tidewharf::cli::test
