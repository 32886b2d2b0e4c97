/*
 * Gives the proxy tests their surroundings: fake inspection results, real backend processes,
 * captured log messages and a proxy running on its own thread. A test starts a Backend, puts its
 * port into a published_on document, and stores that in the TableInspector the proxy asks for
 * targets. ProxyRun owns the io_context and its thread; its run() carries a coroutine over to that
 * thread and blocks the test until it ends. Start, shutdown and state reads go through run().
 */
#include "gui/local_domain_proxy/proxy_test_support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>

#include "core/rpc/descriptor_budget.hpp"
#include "gui/local_domain_listener/platform.hpp"
#include "platform/logging.hpp"
#include "testing/async.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::local_domain_proxy::test_support {

boost::asio::awaitable<InspectResult> TableInspector::inspect_container(std::string name, std::uint16_t) {
  // Counted before the lookup, so a call for an unknown name counts too.
  ++calls_;
  std::lock_guard lock(mutex_);
  auto it = documents_.find(name);
  if (it == documents_.end()) co_return InspectResult("inspect " + name + ": No such container: " + name);
  co_return InspectResult(it->second);
}

void TableInspector::set(const std::string& name, nlohmann::json document) {
  std::lock_guard lock(mutex_);
  documents_[name] = std::move(document);
}

nlohmann::json published_on(std::uint16_t host_port, const std::string& host_ip, bool running) {
  return {{"State", {{"Running", running}}},
          {"NetworkSettings",
           {{"Ports", {{"80/tcp", {{{"HostIp", host_ip}, {"HostPort", std::to_string(host_port)}}}}}}}}};
}

Backend::Backend(const std::string& mode, const std::string& file) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const std::string script = (testing::source_dir() / "testing" / "proxy_backend.py").string();
  pid_ = ::fork();
  // The child's standard output becomes the pipe. An empty file puts a null pointer in its place,
  // which ends the argument list early, so the script gets the mode alone.
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl("/usr/bin/python3", "python3", script.c_str(), mode.c_str(), file.empty() ? nullptr : file.c_str(),
            nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // The backend reports its port as its first output line. With the parent's write end closed, a
  // child that exits without printing gives end of file instead of a read that blocks for good.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.empty()) throw std::runtime_error("the backend did not start");
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

Backend::~Backend() {
  // The test matters because kill with -1 would signal every process the user may signal. Waiting
  // afterwards reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

ProxyWarnings::ProxyWarnings() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
  platform::module_logger("tidewharf_lib::local_domain_proxy")->sinks().push_back(sink_);
}

ProxyWarnings::~ProxyWarnings() {
  auto& sinks = platform::module_logger("tidewharf_lib::local_domain_proxy")->sinks();
  std::erase(sinks, sink_);
}

std::vector<std::string> ProxyWarnings::take() {
  std::vector<std::string> out;
  // Only the message text is copied, and no level is checked. last_raw leaves the ring filled, so
  // a new sink takes over for the next call.
  for (const auto& message : sink_->last_raw()) out.emplace_back(message.payload.data(), message.payload.size());
  sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  auto& sinks = platform::module_logger("tidewharf_lib::local_domain_proxy")->sinks();
  // This removes the old sink only while it is the last in the list, so add no other sink to this
  // logger meanwhile.
  sinks.pop_back();
  sinks.push_back(sink_);
  return out;
}

core::local_domain::LocalDomain ready_domain(const std::string& label, const std::string& container,
                                             const std::string& host_id) {
  // Label "ws" gives "ws-id" and "ws.tidewharf.localhost"; port 80 matches the "80/tcp" key of
  // published_on.
  return {label + "-id", host_id, container, label + ".tidewharf.localhost", core::local_domain::Ready{80}, {}};
}

std::string python_run(const testing::TempDir& dir, const std::string& script) {
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(dir / "client.py", std::ios::trunc) << script;
  return run_command("busybox timeout 10 /usr/bin/python3 " + (dir / "client.py").string() + " 2>&1");
}

ProxyRun::ProxyRun(std::vector<core::local_domain::LocalDomain> records, core::rpc::ServerBounds bounds,
                   std::optional<std::size_t> descriptor_budget)
    : work_(io_.get_executor()),
      port_(testing::unused_loopback_port()),
      registry_(std::make_shared<core::local_domain::LocalDomainRegistry>()),
      inspector_(std::make_shared<TableInspector>()) {
  // work_ already exists here, so io_.run() does not return for lack of work before the first
  // coroutine arrives.
  thread_ = std::thread([this] { io_.run(); });
  proxy_ = std::make_unique<LocalDomainProxy>(std::make_shared<local_domain_listener::SocketListenerPlatform>(port_));
  proxy_->target_source->value = ProxyTargetSource{"LOCALHOST", inspector_};
  proxy_->bounds = bounds;
  proxy_->descriptor_budget = descriptor_budget;
  run([this, records]() -> boost::asio::awaitable<void> {
    co_await registry_->replace_all(records);
    co_await start_local_domain_proxy(*proxy_, registry_);
  });
}

ProxyRun::~ProxyRun() {
  // Shutdown needs the thread still running, so it precedes the stop. The join comes before the
  // members the thread uses are destroyed.
  run([this]() -> boost::asio::awaitable<void> { co_await shutdown_local_domain_proxy(*proxy_); });
  work_.reset();
  io_.stop();
  thread_.join();
}

// Never call this from the proxy's thread: it would block the thread that has to run the
// coroutine. The task parameter stays alive until the coroutine ends, which keeps the lambda's
// captures valid.
void ProxyRun::run(std::function<boost::asio::awaitable<void>()> task) {
  std::promise<void> done;
  boost::asio::co_spawn(io_, task(), [&done](std::exception_ptr e) {
    if (e) {
      done.set_exception(e);
    } else {
      done.set_value();
    }
  });
  // get() rethrows what the coroutine threw, so a failure surfaces in the calling test.
  done.get_future().get();
}

std::size_t ProxyRun::descriptors_in_use() {
  const ProxyState now = state();
  return now.server ? now.server->budget->in_use() : 0;
}

ProxyState ProxyRun::state() {
  ProxyState copy;
  run([&]() -> boost::asio::awaitable<void> {
    // One guard covers the four copies, so they describe the same moment.
    auto guard = co_await proxy_->state->mutex.lock();
    copy.port = proxy_->state->value.port;
    copy.diagnostic = proxy_->state->value.diagnostic;
    copy.runtime = proxy_->state->value.runtime;
    copy.server = proxy_->state->value.server;
  });
  return copy;
}

void ProxyRun::clear_target_source() { proxy_->target_source->value.reset(); }

void ProxyRun::use_inspector(std::shared_ptr<ContainerInspector> inspector) {
  // inspector() keeps returning the original table, even though the proxy now asks another
  // inspector.
  run([&]() -> boost::asio::awaitable<void> {
    auto guard = co_await proxy_->target_source->mutex.lock();
    proxy_->target_source->value = ProxyTargetSource{"LOCALHOST", inspector};
  });
}

}  // namespace tidewharf::gui::local_domain_proxy::test_support
