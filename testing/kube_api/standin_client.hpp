#pragma once

// A stand-in API server for a whole test suite, reset before each test, and
// Kubernetes clients built from the kubeconfig files it writes. Header only:
// the tests that use it link the core library, which this folder's own
// library does not.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <memory>
#include <optional>

#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kube_client.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/api/kubeconfig.hpp"
#include "testing/kube_api/shop_seed.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/paths.hpp"

namespace tidewharf::testing::kube_api {

// The tests of the Kubernetes client, and of the calls built on it, run
// against the stand-in server through the client's own configuration.
using core::k8s::api::ClientConfig;
using core::k8s::api::KubeClient;
using core::k8s::api::KubeError;

class StandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("tw-kube");
    standin_ = new KubeApiStandin({dir_->path(), {}});
    standin_->start();
  }
  static void TearDownTestSuite() {
    delete standin_;
    delete dir_;
    standin_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { standin_->reset(); }

  // Runs a call to its end on the test's one io_context: the pooled
  // connections of a client belong to the context they were opened on.
  template <class T>
  T run(boost::asio::awaitable<T> call) {
    std::optional<T> value;
    std::exception_ptr error;
    auto store = [](boost::asio::awaitable<T> c, std::optional<T>& out) -> boost::asio::awaitable<void> {
      out.emplace(co_await std::move(c));
    };
    boost::asio::co_spawn(io_, store(std::move(call), value), [&](std::exception_ptr e) { error = e; });
    io_.restart();
    io_.run();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }

  boost::asio::io_context io_;

  static KubeApiStandin& standin() { return *standin_; }

  // The configuration of the "standin" context of one kubeconfig way (a
  // "a:b" set reads both files).
  static ClientConfig config_for(const std::string& ways) {
    std::vector<std::filesystem::path> paths;
    std::size_t start = 0;
    while (true) {
      auto colon = ways.find(':', start);
      paths.push_back(standin_->kubeconfig(ways.substr(start, colon - start)));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    auto config = core::k8s::api::read_kubeconfig(paths);
    if (!config) throw std::runtime_error("no kubeconfig");
    return core::k8s::api::client_config(*config, "standin");
  }

  KubeClient client(ClientConfig config) { return run(KubeClient::connect(std::move(config))); }
  KubeClient client(const std::string& way = "token") { return client(config_for(way)); }

  // The failure of a call that must fail.
  template <class T>
  KubeError error_of(boost::asio::awaitable<T> call) {
    try {
      run(std::move(call));
    } catch (const KubeError& e) {
      return e;
    }
    throw std::runtime_error("the call did not fail");
  }

 private:
  static inline TempDir* dir_ = nullptr;
  static inline KubeApiStandin* standin_ = nullptr;
};

}  // namespace tidewharf::testing::kube_api
