#pragma once

// What the Local Domain command tests share: a command runtime over a data
// folder of its own (the program's migrations run, a persist.json naming
// the local engine), the proxy on a free loopback port, and curl.

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "gui/local_domain_proxy/proxy.hpp"
#include "gui/local_domain_proxy/proxy_test_support.hpp"
#include "testing/command_runtime.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::test_support {

class LocalDomainHarness {
 public:
  LocalDomainHarness() {
    runtime.ctx.app = std::make_shared<testing::RecordingAppHandle>(data.path(), std::nullopt);
    core::db::run_db_migrations(data.path() / "tidewharf.db");
  }
  ~LocalDomainHarness() {
    runtime.run(local_domain_proxy::shutdown_local_domain_proxy(*runtime.ctx.state.local_domain_proxy));
  }

  // {"persist": settings} in the data folder.
  void write_settings(const nlohmann::json& settings) {
    std::ofstream(data.path() / "persist.json") << nlohmann::json{{"persist", settings}}.dump();
  }
  void use_socket(const std::string& socket_path) {
    write_settings({{"localConnectionType", "socket"}, {"dockerSocketPath", socket_path}});
  }

  SQLite::Database db() { return core::db::connect_gui_database(data.path() / "tidewharf.db"); }

  // The proxy's answer to GET `path` for `host`: the body, a blank and the status.
  std::string curl(const std::string& host, const std::string& path = "/") {
    return local_domain_proxy::test_support::run_command(
        "curl -s --noproxy '*' --max-time 10 -w ' %{http_code}' -H 'Host: " + host + "' http://127.0.0.1:" +
        std::to_string(proxy_port) + path);
  }

  testing::CommandAnswer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return runtime.call(name, std::move(args));
  }
  nlohmann::json resolved(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return nlohmann::json::parse(runtime.resolved_text(name, std::move(args)));
  }
  // The CommandError of a call that must fail.
  nlohmann::json refused(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    const testing::CommandAnswer answer = runtime.call(name, std::move(args));
    if (answer.resolved) return {{"resolved", answer.text}};
    return nlohmann::json::parse(answer.text);
  }

  bool has_target_source() {
    return runtime.run([this]() -> boost::asio::awaitable<bool> {
      auto& slot = *runtime.ctx.state.local_domain_proxy->target_source;
      auto read = co_await slot.mutex.lock_shared();
      co_return slot.value.has_value();
    }());
  }

  // Set before the state is made: the proxy and the service commands listen here.
  std::uint16_t proxy_port = testing::unused_loopback_port();
  testing::ScopedEnv port_env{"TIDEWHARF_LOCAL_DOMAIN_PORT", std::to_string(proxy_port)};
  testing::TempDir data{"tw-ld"};
  testing::CommandRuntime runtime;
};

}  // namespace tidewharf::gui::commands::test_support
