#pragma once

// What the proxy tests share: the proxy run on a thread of its own with a
// registry, an inspector that answers from a table, the backends of
// testing/proxy_backend.py, curl, and the proxy's warnings.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "core/local_domain/registry.hpp"
#include "gui/local_domain_proxy/context.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "testing/paths.hpp"
#include "testing/run_command.hpp"

namespace tidewharf::gui::local_domain_proxy::test_support {

// Answers from `documents` by container name; counts the calls.
class TableInspector : public ContainerInspector {
 public:
  boost::asio::awaitable<InspectResult> inspect_container(std::string name, std::uint16_t) override;
  void set(const std::string& name, nlohmann::json document);
  int calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  std::map<std::string, nlohmann::json> documents_;
  std::atomic<int> calls_{0};
};

// A running container publishing container port 80 on 127.0.0.1:`host_port`
// (or `host_ip`).
nlohmann::json published_on(std::uint16_t host_port, const std::string& host_ip = "127.0.0.1", bool running = true);

// One testing/proxy_backend.py process; killed when dropped.
class Backend {
 public:
  explicit Backend(const std::string& mode, const std::string& file = {});
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int pid_ = -1;
  std::uint16_t port_ = 0;
};

using ::tidewharf::testing::run_command;

// Runs the Python script (written to `dir`) with a 10 s ceiling; its
// output, both streams.
std::string python_run(const ::tidewharf::testing::TempDir& dir, const std::string& script);

// The warnings of the proxy's log target while it lives.
class ProxyWarnings {
 public:
  ProxyWarnings();
  ~ProxyWarnings();
  std::vector<std::string> take();

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

// A proxy on a free loopback port of both families, started on a thread of
// its own, with LOCALHOST as the target source's host, the bounds given and
// the descriptor budget given (else the one of the limit in force).
class ProxyRun {
 public:
  explicit ProxyRun(std::vector<core::local_domain::LocalDomain> records, core::rpc::ServerBounds bounds = {},
                    std::optional<std::size_t> descriptor_budget = {});
  ~ProxyRun();
  std::uint16_t port() const { return port_; }
  TableInspector& inspector() { return *inspector_; }
  LocalDomainProxy& proxy() { return *proxy_; }
  ProxyState state();
  // The descriptors the running proxy's connections hold now.
  std::size_t descriptors_in_use();
  // Runs a coroutine on the proxy's thread and waits for it.
  void run(std::function<boost::asio::awaitable<void>()> task);
  void clear_target_source();
  // Targets are inspected with `inspector` from now on.
  void use_inspector(std::shared_ptr<ContainerInspector> inspector);

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
  std::uint16_t port_;
  std::shared_ptr<core::local_domain::LocalDomainRegistry> registry_;
  std::shared_ptr<TableInspector> inspector_;
  std::unique_ptr<LocalDomainProxy> proxy_;
};

core::local_domain::LocalDomain ready_domain(const std::string& label, const std::string& container,
                                             const std::string& host_id = "LOCALHOST");

}  // namespace tidewharf::gui::local_domain_proxy::test_support
