#pragma once

// A running stand-in and Debian's kubectl pointed at it, HOME in a folder of
// the test's own so no cache or config of the machine takes part.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "testing/async.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace tidewharf::testing::kube_api {

// The kubectl the build fetched; empty when the fetch could not be made.
inline std::filesystem::path fetched_kubectl() {
  const char* path = std::getenv("TIDEWHARF_KUBECTL");
  if (!path || !std::filesystem::exists(path)) return {};
  return path;
}

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

class KubectlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kubectl_ = fetched_kubectl();
    if (kubectl_.empty()) {
      if (in_ci()) FAIL() << "Debian's kubectl was not fetched (scripts/fetch-kubectl)";
      GTEST_SKIP() << "Debian's kubectl was not fetched (scripts/fetch-kubectl)";
    }
    standin_.start();
  }

  // kubectl with the given arguments through one of the stand-in's
  // kubeconfig files; `extra` variables go on top.
  platform::CapturedRun kubectl(std::vector<std::string> args, const std::string& way = "token",
                                std::map<std::string, std::string> extra = {}) {
    platform::ChildCommand command{kubectl_.string(), std::move(args), std::move(extra)};
    command.env["HOME"] = home_.path().string();
    if (!command.env.contains("KUBECONFIG")) command.env["KUBECONFIG"] = standin_.kubeconfig(way).string();
    auto run = run_async(platform::run_captured_for(command, std::chrono::seconds(60)));
    if (!run) throw std::runtime_error("kubectl did not finish within 60 s");
    return *run;
  }

  // The same, expected to succeed: its standard output.
  std::string kubectl_ok(std::vector<std::string> args, const std::string& way = "token") {
    auto run = kubectl(args, way);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  }

  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = files_ / name;
    std::ofstream(path) << text;
    return path;
  }

  TempDir dir_{"tw-kube"};
  TempDir home_{"tw-kube-home"};
  TempDir files_{"tw-kube-files"};
  KubeApiStandin standin_{StandinOptions{dir_.path()}};
  std::filesystem::path kubectl_;
};

// A pod in `ns` with one container per name, labels and phase as given.
inline nlohmann::json pod(const std::string& ns, const std::string& name, nlohmann::json labels = nlohmann::json::object(),
                          const std::string& phase = "Running", std::vector<std::string> containers = {"main"}) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& c : containers) list.push_back({{"name", c}, {"image", "busybox"}});
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata", {{"name", name}, {"namespace", ns}, {"labels", labels}}},
          {"spec", {{"containers", list}, {"nodeName", "node-1"}}},
          {"status", {{"phase", phase}}}};
}

inline nlohmann::json namespace_object(const std::string& name) {
  return {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", name}}}};
}

}  // namespace tidewharf::testing::kube_api
