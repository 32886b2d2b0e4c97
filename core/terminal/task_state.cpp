#include "core/terminal/task_state.hpp"

#include <sstream>

#include "json/describe.hpp"

namespace tidewharf::core::terminal {

void fmt_task_state(std::ostream& out, const TerminalTaskState& state) {
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, TerminalTaskState::Absent>) out << "Absent";
        if constexpr (std::is_same_v<S, TerminalTaskState::Running>) out << "Running";
        if constexpr (std::is_same_v<S, TerminalTaskState::Exited>) out << "Exited";
        if constexpr (std::is_same_v<S, TerminalTaskState::Failed>) out << "Failed(" << json::quoted_text(s.error) << ")";
        if constexpr (std::is_same_v<S, TerminalTaskState::Panicked>) {
          out << "Panicked(" << json::quoted_text(s.message) << ")";
        }
      },
      state.value);
}

std::string to_string(const TerminalTaskState& state) {
  std::ostringstream out;
  fmt_task_state(out, state);
  return out.str();
}

}  // namespace tidewharf::core::terminal
