/*
 * Turns backup records and stream items into the shapes the desktop reads. A record's tree is
 * copied with rewritten keys and then printed as compact text. Progress items are pulled one at a
 * time from the wrapped core stream and converted, while heartbeats, drop counts, the end and
 * errors keep their kind.
 */
#include "gui/commands/backup/backup_forms.hpp"

#include "json/debug_text.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_BACKUP_FORMS_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

namespace {

// Values stay untouched, so the string "non_empty" is not rewritten, and ordered_json keeps the
// members in their order.
nlohmann::ordered_json snake_case_keys(const nlohmann::ordered_json& value) {
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(snake_case_keys(element));
    return out;
  }
  if (!value.is_object()) return value;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [key, member] : value.items()) out[json::snake_case_name(key)] = snake_case_keys(member);
  return out;
}

}  // namespace

BackupProgress desktop_backup_progress(ipc::ContainerBackupProgress item) {
  return std::visit(
      [](auto&& v) -> BackupProgress {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ipc::RestoreCompleted>) {
          return {ipc::BackupCompleted{std::move(v.container_id), 0}};
        } else {
          // An alternative added to the core variant must join BackupProgress or get a branch
          // here, otherwise this does not compile.
          return {std::move(v)};
        }
      },
      std::move(item.value));
}

std::string snake_case_form_text(const nlohmann::ordered_json& value) { return json::compact_text(snake_case_keys(value)); }

asio::awaitable<std::optional<DesktopBackupEvents::Event>> DesktopBackupEvents::next() {
  auto event = co_await events_.next();
  if (!event) co_return std::nullopt;
  switch (event->kind()) {
    case core::streaming::StreamEventKind::Data: co_return Event::data(desktop_backup_progress(std::move(event->item())));
    case core::streaming::StreamEventKind::Heartbeat: co_return Event::heartbeat();
    case core::streaming::StreamEventKind::Dropped: co_return Event::dropped(event->dropped_count());
    case core::streaming::StreamEventKind::End: co_return Event::end();
    // Leaves the switch for the return below, the one path that moves the error out of the event.
    case core::streaming::StreamEventKind::Error: break;
  }
  co_return Event::error(std::move(event->error()));
}

}  // namespace tidewharf::gui::commands
