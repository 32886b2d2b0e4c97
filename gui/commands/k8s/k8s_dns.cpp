/*
 * Keeps three things in step for port-forward names: the settings in dns_config, the records in
 * dns_records, and the name table and responder behind dns_service. A registration reads the
 * suffix, stores a record, hands the name to the service and then asks it to run; a removal takes
 * the record and the name away again; a settings change rewrites all three. Each lock taken here
 * sits in its own block and is released before the next lock or service call, so none of these
 * functions holds two at once. The wrappers at the end turn command arguments and results into
 * JSON text.
 */
#include "gui/commands/k8s/k8s_dns.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "json/record.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

namespace {

const std::shared_ptr<spdlog::logger>& k8s_dns_log() {
  static const auto log = platform::module_logger("tidewharf_lib::commands::k8s::dns");
  return log;
}

}  // namespace

std::string k8s_dns_domain(const std::string& target_name, const std::string& ns, const std::string& suffix) {
  return target_name + "." + ns + "." + suffix;
}

asio::awaitable<void> register_dns_record(const state::AppState& state, const K8sPortForwardInfo& forward) {
  std::string suffix;
  {
    // The suffix is copied out so that the record, the log line and the service all get one value,
    // even if the settings change in between.
    auto guard = co_await state.dns_config->mutex.lock();
    suffix = state.dns_config->value.suffix;
  }
  const std::string name = k8s_dns_domain(forward.targetName, forward.namespace_, suffix);
  services::K8sDnsRecord record{.forwardId = forward.id,
                                .targetName = forward.targetName,
                                .targetType = forward.targetType,
                                .namespace_ = forward.namespace_,
                                .domain = name,
                                .localPort = forward.localPort};
  {
    auto write = co_await state.dns_records->mutex.lock();
    // A second registration under the same id replaces the record. The record is moved from here,
    // so the lines below use name and forward instead.
    state.dns_records->value.insert_or_assign(forward.id, std::move(record));
  }
  k8s_dns_log()->info("DNS: registered {}:{} (forward_id={})", name, forward.localPort, forward.id);
  co_await state.dns_service->register_name(suffix, forward.id, name);
  std::optional<std::string> failure;
  try {
    co_await state.dns_service->ensure_running();
  } catch (const std::system_error& e) {
    // Just std::system_error becomes a warning; another exception type would pass to the caller.
    // The record and the name are already stored, so they outlive a failed start and a later start
    // can serve them.
    failure = e.what();
  }
  if (failure) k8s_dns_log()->warn("DNS: failed to register {}: {}", name, *failure);
}

asio::awaitable<void> unregister_forward_dns(const state::AppState& state, const std::string& forward_id) {
  std::optional<services::K8sDnsRecord> removed;
  {
    auto write = co_await state.dns_records->mutex.lock();
    auto& records = state.dns_records->value;
    if (auto it = records.find(forward_id); it != records.end()) {
      removed = std::move(it->second);
      records.erase(it);
    }
  }
  if (removed) {
    k8s_dns_log()->info("DNS: unregistered {}:{} (forward_id={})", removed->domain, removed->localPort, forward_id);
  }
  // Runs for an id without a record too; such an id merely skips the log line.
  co_await state.dns_service->unregister_name(forward_id);
}

asio::awaitable<services::K8sDnsStatus> k8s_dns_status(const state::AppState& state) {
  services::K8sDnsStatus status;
  {
    auto guard = co_await state.dns_config->mutex.lock();
    status.port = state.dns_config->value.port;
    status.suffix = state.dns_config->value.suffix;
  }
  {
    auto read = co_await state.dns_records->mutex.lock_shared();
    for (const auto& [id, record] : state.dns_records->value) status.records.push_back(record);
  }
  // Asked after both locks are released, so the settings, the records and this flag come from
  // three moments, not one snapshot.
  status.running = co_await state.dns_service->is_running();
  co_return status;
}

asio::awaitable<void> k8s_dns_apply_config(const state::AppState& state, std::string suffix, std::uint16_t port) {
  services::DnsConfig previous;
  {
    auto guard = co_await state.dns_config->mutex.lock();
    // The old settings are saved under the same lock as the overwrite; the comparisons further
    // down need them.
    previous = state.dns_config->value;
    state.dns_config->value = services::DnsConfig{suffix, port};
  }
  std::vector<std::pair<std::string, std::string>> names;
  bool had_records = false;
  {
    auto write = co_await state.dns_records->mutex.lock();
    for (auto& [id, record] : state.dns_records->value) {
      // Built anew from its parts rather than by editing the old domain: web in default with
      // suffix Dev.Test gives web.default.Dev.Test.
      record.domain = k8s_dns_domain(record.targetName, record.namespace_, suffix);
      names.emplace_back(id, record.domain);
    }
    had_records = !state.dns_records->value.empty();
  }
  co_await state.dns_service->replace_names(suffix, std::move(names));
  std::optional<std::string> failure;
  // A changed port wins over a changed suffix: when both differ, just change_port runs, with the
  // new names already in place. A failed bind does not restore the old settings, so the status
  // then shows the new port.
  if (port != previous.port) {
    try {
      co_await state.dns_service->change_port(port);
    } catch (const std::system_error& e) {
      failure = e.what();
    }
    if (failure) k8s_dns_log()->warn("DNS: failed to bind port {}: {}", port, *failure);
  } else if (had_records && suffix != previous.suffix) {
    try {
      co_await state.dns_service->restart_server();
    } catch (const std::system_error& e) {
      failure = e.what();
    }
    if (failure) k8s_dns_log()->warn("DNS: failed to restart after suffix change: {}", *failure);
  }
}

namespace k8s_dns_wrappers {

asio::awaitable<std::string> k8s_dns_get_status(const CommandContext& ctx, Invocation&) {
  const services::K8sDnsStatus status = co_await k8s_dns_status(ctx.state);
  co_return json::to_text(status);
}

asio::awaitable<std::string> k8s_dns_check_system_config(const CommandContext&, Invocation&) { co_return "false"; }

asio::awaitable<std::string> k8s_dns_set_config(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  // Both arguments are converted before anything is applied, so a refused port leaves the old
  // suffix in force.
  auto suffix = required_arg<std::string>(args, inv.name(), "suffix");
  const auto port = required_arg<std::uint16_t>(args, inv.name(), "port");
  co_await k8s_dns_apply_config(ctx.state, std::move(suffix), port);
  co_return "null";
}

}  // namespace k8s_dns_wrappers

}  // namespace tidewharf::gui::commands
