#pragma once

// The cluster and tool command tests: commands called through the handler
// (testing/command_runtime.hpp) with the program's data folder in a
// temporary folder, the scripted k3d (testing/k3d/k3d), and the frames a
// channel received.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/command_runtime.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::commands::k8s::test_support {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::path scripted_k3d_dir() { return ::tidewharf::testing::source_dir() / "testing/k3d"; }

// The runs a TIDEWHARF_K3D_ARGV log holds, each its exact arguments.
inline std::vector<std::vector<std::string>> k3d_runs(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args(static_cast<std::size_t>(std::stoul(line)));
    for (auto& arg : args) std::getline(in, arg);
    runs.push_back(std::move(args));
  }
  return runs;
}

inline bool is_last_frame(const std::string& text) {
  const auto frame = nlohmann::json::parse(text);
  return frame["type"] == "end" || frame["type"] == "error";
}

class K8sCommandTest : public ::testing::Test {
 protected:
  K8sCommandTest() {
    runtime_.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(data_.path(), std::nullopt);
  }

  std::filesystem::path tool_dir() const { return data_.path() / "bin"; }

  // The frames of the channel once its stream has ended (or the limit passed).
  std::vector<nlohmann::json> ended_frames(const std::string& handle,
                                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto channel = runtime_.channel(handle);
    EXPECT_TRUE(channel->wait_for(is_last_frame, limit)) << handle << " did not end";
    std::vector<nlohmann::json> frames;
    for (const auto& m : channel->messages()) frames.push_back(nlohmann::json::parse(m));
    return frames;
  }

  // A rejected call's error object.
  nlohmann::json refusal(const std::string& name, nlohmann::json args) {
    auto answer = runtime_.call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? nlohmann::json() : nlohmann::json::parse(answer.text);
  }

  ::tidewharf::testing::TempDir data_{"tw-k8s-data"};
  ::tidewharf::testing::TempDir work_{"tw-k8s-work"};
  ::tidewharf::testing::CommandRuntime runtime_;
};

// A stand-in API server started once per suite, shared by its tests.
class K8sStandinSuite : public K8sCommandTest {
 protected:
  static void SetUpTestSuite() {
    standin_dir_ = new ::tidewharf::testing::TempDir("tw-k8s-standin");
    standin_ = new ::tidewharf::testing::kube_api::KubeApiStandin({standin_dir_->path(), {}});
    standin_->start();
  }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
    delete standin_dir_;
    standin_dir_ = nullptr;
  }
  // Resets the stand-in and connects `cluster` on its token kubeconfig.
  void connect_standin(const std::string& cluster = "c1") {
    standin().reset();
    const nlohmann::json connect{{"clusterId", cluster}, {"path", standin().kubeconfig("token").string()}};
    ASSERT_EQ(runtime_.resolved_text("k8s_connect_cluster", connect), "null");
  }
  static ::tidewharf::testing::kube_api::KubeApiStandin& standin() { return *standin_; }

 private:
  static inline ::tidewharf::testing::TempDir* standin_dir_ = nullptr;
  static inline ::tidewharf::testing::kube_api::KubeApiStandin* standin_ = nullptr;
};

// The same reset before each test with cluster "c1" connected and the
// namespace "shop" made; the request log starts empty.
class K8sStandinCommandTest : public K8sStandinSuite {
 protected:
  void SetUp() override {
    connect_standin();
    standin().seed(nlohmann::json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
    standin().clear_requests();
  }
  // A stream a failed test left running would hold the runtime's thread.
  void TearDown() override {
    const auto outlived = runtime_.run(runtime_.ctx.state.stream_registry->stop_all(std::chrono::seconds(2),
                                                                                    std::chrono::seconds(2)));
    EXPECT_TRUE(outlived.empty()) << ::testing::PrintToString(outlived);
  }
};

}  // namespace tidewharf::gui::commands::k8s::test_support
