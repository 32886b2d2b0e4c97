#pragma once

// Test support: the Kubernetes call handler on the API stand-in, with
// KUBECONFIG naming it, the shop seed in place and the request log cleared.

#include <optional>
#include <string>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/k8s/k8s_call.hpp"
#include "testing/kube_api/standin_client.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::k8s {

class K8sCallTest : public tidewharf::testing::kube_api::StandinTest {
 protected:
  using Operation = rpc::K8sRpcRequest::Operation;

  void SetUp() override {
    StandinTest::SetUp();
    kubeconfig_.emplace("KUBECONFIG", standin().kubeconfig("token").string());
    standin().seed_yaml(tidewharf::testing::kube_api::kShopSeed);
    standin().clear_requests();
  }

  // More objects for one test file's cases, the request log cleared after.
  void seed_for_cases(const std::string& yaml) {
    standin().seed_yaml(yaml);
    standin().clear_requests();
  }

  nlohmann::json call(Operation op, decltype(rpc::K8sRpcRequest::params) params) {
    return run(handle_k8s_call(rpc::K8sRpcRequest{op, std::move(params)})).value();
  }

  std::string failure(Operation op, decltype(rpc::K8sRpcRequest::params) params) {
    try {
      call(op, std::move(params));
    } catch (const error::CoreApiError& e) {
      return std::string(e.code()) + ": " + e.what();
    }
    return "no failure";
  }

  // "METHOD path?query" of every request since the last clear.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : standin().requests()) out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }

  std::optional<tidewharf::testing::ScopedEnv> kubeconfig_;
};

}  // namespace tidewharf::core::k8s
