/*
 * Builds the first-start command line for the requested engine from the default VM sizes and
 * returns it with those sizes as JSON text.
 */
#include "gui/commands/managed_engine.hpp"

#include "core/managed_engine/usage.hpp"
#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands {

namespace me = core::managed_engine;

FirstStartCommand first_start_command(me::ManagedEngine engine, const me::VmResources& resources) {
  // The values follow the member order of FirstStartCommand; the three sizes share a type, so a
  // swap would still compile.
  return {me::managed_engine_first_start_text(resources, engine == me::ManagedEngine::PodmanMachine), resources.cpus,
          resources.memory_gib, resources.disk_gib};
}

namespace managed_engine_commands {

boost::asio::awaitable<std::string> managed_engine_first_start_command(const CommandContext&, Invocation& inv) {
  const auto engine = required_arg<me::ManagedEngine>(inv.args(), inv.name(), "engine");
  co_return json::to_text(first_start_command(engine, me::default_vm_resources()));
}

}  // namespace managed_engine_commands

}  // namespace tidewharf::gui::commands
