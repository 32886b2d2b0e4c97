#pragma once

// The change commands' tests: the handler on the Kubernetes API stand-in
// with a cluster "c1" connected by k8s_connect_cluster, the requests the
// stand-in logged, and Debian's kubectl (the build tree's copy, fetched
// when missing) to read the effect back as another client would.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "platform/child_process.hpp"
#include "testing/async.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::k8s::test_support {

inline const char* const kChangeCluster = "c1";

inline nlohmann::json on_cluster(nlohmann::json args) {
  args["clusterId"] = kChangeCluster;
  return args;
}

// Debian's kubectl from the build tree, fetched there as the kubectl
// fixture does when this test runs first; empty when it cannot be had.
inline std::filesystem::path change_test_kubectl() {
  if (const char* set = std::getenv("TIDEWHARF_KUBECTL"); set && std::filesystem::exists(set))
    return set;
  const auto dir = ::tidewharf::testing::binary_dir() / "kubectl-debian";
  const auto kubectl = dir / "usr/bin/kubectl";
  if (!std::filesystem::exists(kubectl)) {
    const std::string fetch =
        (::tidewharf::testing::source_dir() / "scripts/fetch-kubectl").string();
    // Under a lock: the test programs running side by side fetch it once.
    const std::string command = "flock " + dir.string() + ".lock " + fetch + " " + dir.string();
    if (std::system(command.c_str()) != 0) return {};
  }
  return std::filesystem::exists(kubectl) ? kubectl : std::filesystem::path();
}

class K8sChangeTest : public K8sCommandTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ::tidewharf::testing::TempDir("tw-k8s-change");
    standin_ = new ::tidewharf::testing::kube_api::KubeApiStandin({dir_->path(), {}});
    standin_->start();
    kubectl_ = new std::filesystem::path(change_test_kubectl());
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete dir_;
    delete kubectl_;
  }
  void SetUp() override {
    standin().reset();
    const nlohmann::json connect{{"clusterId", kChangeCluster},
                                 {"path", standin().kubeconfig("token").string()}};
    ASSERT_EQ(runtime_.resolved_text("k8s_connect_cluster", connect), "null");
    standin().seed(nlohmann::json::parse(
        R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
    standin().clear_requests();
  }

  static ::tidewharf::testing::kube_api::KubeApiStandin& standin() { return *standin_; }

  void seed(const char* object) { standin().seed(nlohmann::json::parse(object)); }

  std::string answer_of(const std::string& command, nlohmann::json args) {
    return runtime_.resolved_text(command, on_cluster(std::move(args)));
  }
  nlohmann::json refusal_of(const std::string& command, nlohmann::json args) {
    return refusal(command, on_cluster(std::move(args)));
  }

  // kubectl's standard output for the arguments; fails the test (under CI
  // and off it) when kubectl cannot be had: the read-back is what is tested.
  std::string kubectl(std::vector<std::string> args) {
    if (kubectl_->empty()) {
      ADD_FAILURE() << "Debian's kubectl could not be fetched (scripts/fetch-kubectl)";
      return {};
    }
    ::tidewharf::platform::ChildCommand command{kubectl_->string(), std::move(args), {}};
    command.env["HOME"] = home_.path().string();
    command.env["KUBECONFIG"] = standin().kubeconfig("token").string();
    auto run = ::tidewharf::testing::run_async(
        ::tidewharf::platform::run_captured_for(command, std::chrono::seconds(60)));
    if (!run) {
      ADD_FAILURE() << "kubectl did not finish";
      return {};
    }
    EXPECT_EQ(run->exit_code, 0) << run->err;
    return run->out;
  }

  static inline ::tidewharf::testing::TempDir* dir_ = nullptr;
  static inline ::tidewharf::testing::kube_api::KubeApiStandin* standin_ = nullptr;
  static inline std::filesystem::path* kubectl_ = nullptr;
  ::tidewharf::testing::TempDir home_{"tw-k8s-change-home"};
};

}  // namespace tidewharf::gui::commands::k8s::test_support
