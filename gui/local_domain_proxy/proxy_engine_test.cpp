/*
 * Checks the proxy against a real container engine. One container serves a page and another is
 * created but not started; the proxy asks the engine where each named container is published and
 * forwards curl requests by their Host header. The expected results are the page itself, a 502 for
 * the stopped container and a 404 for an unknown name. Warnings are drained before the 502 check
 * so that the exact list can be compared.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/engine/client.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::local_domain_proxy {
namespace {

using namespace test_support;

// Containers and a network of this test's own, removed at the end.
class EngineBackends {
 public:
  // The process id in the tag keeps container and network names apart when two runs share one
  // engine.
  explicit EngineBackends(const testing::TestEngine& engine)
      : docker_("docker -H " + engine.docker_host + " "), tag_("tw-ld-" + std::to_string(::getpid())) {
    run_command(docker_ + "network create " + tag_ + " >/dev/null 2>&1");
  }
  ~EngineBackends() {
    // Containers go first, because the engine refuses to remove a network that still has a running
    // container attached.
    run_command(docker_ + "rm -f " + tag_ + "-web " + tag_ + "-stopped >/dev/null 2>&1");
    run_command(docker_ + "network rm " + tag_ + " >/dev/null 2>&1");
  }
  // A busybox httpd serving "hello" on container port 80, published on an
  // ephemeral loopback port; the container's name.
  std::string start_web() {
    const std::string name = tag_ + "-web";
    int status = 0;
    run_command(docker_ + "run -d --name " + name + " --network " + tag_ + " -p 127.0.0.1::80 " + testing::kTestImage +
                    " sh -c 'mkdir -p /www && echo hello > /www/index.html && exec httpd -f -p 80 -h /www' >/dev/null",
                &status);
    EXPECT_EQ(status, 0);
    return name;
  }
  std::string created_only() {
    const std::string name = tag_ + "-stopped";
    run_command(docker_ + "create --name " + name + " -p 127.0.0.1::80 " + testing::kTestImage + " true >/dev/null");
    return name;
  }
  std::string published_port(const std::string& name) {
    const std::string out = run_command(docker_ + "port " + name + " 80/tcp");
    return out.substr(out.rfind(':') + 1, out.find('\n') - out.rfind(':') - 1);
  }

 private:
  std::string docker_;
  std::string tag_;
};

TEST(LocalDomainProxyEngine, RoutesToThePublishedPortOfTheNamedContainer) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ProxyWarnings warnings;
  EngineBackends backends(engine);
  const std::string web = backends.start_web();
  const std::string stopped = backends.created_only();
  ProxyRun run({ready_domain("web", web), ready_domain("off", stopped)});
  run.proxy().target_source->value = ProxyTargetSource{
      "LOCALHOST", std::make_shared<EngineContainerInspector>(std::make_shared<core::engine::EngineClient>(
                       core::engine::EngineEndpoint::unix_socket(engine.socket_path)))};
  const std::string port = std::to_string(run.port());
  auto curl = [&](const std::string& host) {
    return run_command("curl -s --noproxy '*' --max-time 10 -w ' %{http_code}' -H 'Host: " + host +
                       "' http://127.0.0.1:" + port + "/index.html");
  };
  // httpd may take a moment to listen inside its container.
  std::string answer;
  for (int i = 0; i < 50 && answer != "hello\n 200"; ++i) {
    answer = curl("web.tidewharf.localhost");
    if (answer != "hello\n 200") usleep(100 * 1000);
  }
  EXPECT_EQ(answer, "hello\n 200");
  EXPECT_EQ(run_command("curl -s --noproxy '*' http://127.0.0.1:" + backends.published_port(web) + "/index.html"),
            "hello\n");
  // Attempts made while httpd was still starting may have logged warnings, which would spoil the
  // exact comparison after the next request.
  warnings.take();
  // The 502 page is 261 bytes long, so cutting there leaves just the " 502" that curl's -w option
  // appends.
  EXPECT_EQ(curl("off.tidewharf.localhost").substr(261), " 502");
  EXPECT_EQ(warnings.take(), std::vector<std::string>{"Local Domain target unavailable: container is not running"});
  EXPECT_EQ(curl("gone.tidewharf.localhost").substr(247), " 404");
}

}  // namespace
}  // namespace tidewharf::gui::local_domain_proxy
