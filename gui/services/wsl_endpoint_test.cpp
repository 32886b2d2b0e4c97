/*
 * Walks a modelled distro through its states (no runtime, stopped, running without a known port,
 * started) and checks what the resolver's two WSL2 providers answer in each. The stages build on
 * each other, so their order matters: the runtime is set only after the first checks, and the
 * start must precede the lookup that succeeds. A container list fetched through the found client
 * closes the walk.
 */
#include "gui/services/wsl_endpoint.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/host_resolver/host_resolve_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "gui/ipc/context.hpp"
#include "gui/ipc/wsl_operations.hpp"
#include "gui/state/engine_handles.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::services {
namespace {

namespace hr = core::host_resolver;
using Provider = std::function<boost::asio::awaitable<hr::DockerClient>()>;

// The engine connections' two WSL2 steps as the desktop hands them to the
// host resolution (its local endpoint and the image-upgrade checks alike),
// over a modelled distro whose engine is the test engine.
TEST(DesktopWsl2Steps, FindStartAndReachTheDistrosEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir data;
  auto distro = std::make_shared<core::wsl::test::FakeDistro>();
  distro->engine_socket = engine.socket_path;
  core::wsl::WslRuntime runtime({data.path(), "", core::wsl::test::quick_wsl_timings()}, distro);
  ::tidewharf::testing::CommandRuntime rt;
  const ipc::GuiExecutionContext context{.app = rt.ctx.app, .state = rt.ctx.state, .wsl = ipc::desktop_wsl_operations()};
  const hr::HostResolverEnv env = ipc::gui_resolver_env(context);
  // Turns a step's HostResolveError into its diagnostic text. Another exception type escapes and
  // fails the test, and a step that succeeds gives "no error", which matches none of the expected
  // texts.
  auto failure = [&rt](const Provider& step) {
    try {
      (void)rt.run(step());
    } catch (const hr::HostResolveError& e) {
      return e.diagnostic();
    }
    return std::string("no error");
  };

  // Lookup and start must read the same here, although one carries the failure in its result and
  // the other throws it.
  EXPECT_EQ(failure(env.wsl2_state_endpoint),
            "Docker(\"wsl2 daemon: Other error: WSL runtime is not initialized\")");
  EXPECT_EQ(failure(env.wsl2_daemon_endpoint),
            "Docker(\"wsl2 daemon: Other error: WSL runtime is not initialized\")");
  rt.run(state::set_wsl_runtime(rt.ctx.state, runtime));

  distro->distro_running = false;
  EXPECT_EQ(failure(env.wsl2_state_endpoint), "EngineStopped(Wsl2)");
  distro->distro_running = true;
  EXPECT_EQ(failure(env.wsl2_state_endpoint),
            "Docker(\"wsl2 daemon: WSL2 distro is running but no forwarded dockerd port is known\")");

  // The start comes first because the lookup just failed for want of a forwarded port.
  const hr::DockerClient started = rt.run(env.wsl2_daemon_endpoint());
  const hr::DockerClient found = rt.run(env.wsl2_state_endpoint());
  EXPECT_EQ(state::docker_client_key(found), state::docker_client_key(started));
  EXPECT_NE(state::docker_client_key(found).find(":wsl2:"), std::string::npos) << state::docker_client_key(found);
  auto list = [&rt, &found]() -> boost::asio::awaitable<nlohmann::json> {
    auto client = co_await state::docker_for_client(rt.ctx.state, found);
    std::string target = "/containers/json?all=1";
    co_return co_await client.get_json(std::move(target));
  };
  EXPECT_TRUE(rt.run(list()).is_array());
  // Stops the engine while the runtime and the distro it works on still exist.
  rt.run(core::wsl::stop_wsl_daemon(runtime));
}

}  // namespace
}  // namespace tidewharf::gui::services
