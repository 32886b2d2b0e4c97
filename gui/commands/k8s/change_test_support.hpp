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
#include "testing/kube_api/kubectl_fixture.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands::k8s::test_support {

inline const char* const kChangeCluster = "c1";

inline nlohmann::json on_cluster(nlohmann::json args) {
  args["clusterId"] = kChangeCluster;
  return args;
}

class K8sChangeTest : public K8sStandinCommandTest {
 protected:
  static void SetUpTestSuite() {
    K8sStandinCommandTest::SetUpTestSuite();
    kubectl_ = new std::filesystem::path(::tidewharf::testing::kube_api::fetched_or_fetch_kubectl());
  }
  static void TearDownTestSuite() {
    K8sStandinCommandTest::TearDownTestSuite();
    delete kubectl_;
  }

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

  static inline std::filesystem::path* kubectl_ = nullptr;
  ::tidewharf::testing::TempDir home_{"tw-k8s-change-home"};
};

}  // namespace tidewharf::gui::commands::k8s::test_support
