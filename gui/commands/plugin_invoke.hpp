#pragma once

// The front-end's shell and plug-in calls ("plugin:<module>|<command>"):
// admitted by the context's check for the calling window, then run by the
// plug-in commands with the scope of the grant that admitted them. The
// shell's own modules (windows, web views, events, dialogs, notifications)
// are the shell's to answer before a call reaches this.

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/context/app_context.hpp"
#include "gui/plugins/plugin_services.hpp"

namespace tidewharf::gui::commands {

// What plug-in calls need besides the command context; both live as long
// as the program's runtime.
struct PluginCallHost {
  const context::PermissionAuthority& authority;
  plugins::PluginServices& services;
};

// Whether the invocation is a plug-in call. A refused one is answered at
// once with the check's text; an admitted one runs as a task of the runtime
// and is answered when its command ends.
bool invoke_plugin_call(const CommandContext& ctx, const PluginCallHost& host, Invocation&& invocation);

}  // namespace tidewharf::gui::commands
